/*
 * Builds the byte string a call is searched in, and the terms a search text looks for, so stored
 * rows and calls still in memory match the same way. FoldedText gives both sides the same Unicode
 * folding.
 */
#include "history/CallSearch.h"

#include <QString>
#include <algorithm>

#include "history/CallListing.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (IsDigit(c)) out += c;
  return out;
}

// Digits and the signs a phone number is written with.
bool IsNumberSign(char c) {
  return IsDigit(c) || std::string_view(" \t-.()+/").find(c) != std::string_view::npos;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string FoldedText(std::string_view text) {
  const std::string utf8 = TextAsUtf8(text);
  // NFKC maps compatibility forms such as full-width letters to their plain form before case
  // folding, so "Ｅ" and "e" fold alike.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
      .normalized(QString::NormalizationForm_KC)
      .toCaseFolded()
      .toStdString();
}

std::string SearchKey(const CompletedCall& call) {
  std::string key;
  for (const std::string* text : {&call.name, &call.callerIdName, &call.firstName})
    key += FoldedText(*text) + '\n';
  // A number written with digits and signs only is found by its digits; the digits of the
  // three numbers are mostly the same and are kept once.
  std::string digits;
  for (const std::string* number : {&call.number, &call.receivedNumber, &call.displayNumber}) {
    if (!std::all_of(number->begin(), number->end(), IsNumberSign))
      key += FoldedText(*number) + '\n';
    const std::string own = Digits(*number);
    // The blanks around each run make the test compare whole runs: "6175550188" seen twice is kept
    // once, but "5550188" beside it is still added.
    if (!own.empty() && (' ' + digits + ' ').find(' ' + own + ' ') == std::string::npos)
      digits += (digits.empty() ? "" : " ") + own;
  }
  return key + digits;
}

SearchTerms SearchTermsOf(std::string_view search) {
  SearchTerms terms{FoldedText(search), {}};
  // The folded search is always a term; a digits term is added only for a search made of digits
  // and number signs.
  if (!std::all_of(search.begin(), search.end(), IsNumberSign)) return terms;
  terms.digits = Digits(search);
  // "6175550188" folds to itself, so its digits would only repeat the first term; "617-555" keeps
  // "617555".
  if (terms.digits == terms.folded) terms.digits.clear();
  return terms;
}

bool CallMatchesSearch(const CompletedCall& call, std::string_view search) {
  if (search.empty()) return true;
  const SearchTerms terms = SearchTermsOf(search);
  const std::string key = SearchKey(call);
  return Contains(key, terms.folded) || (!terms.digits.empty() && Contains(key, terms.digits));
}
