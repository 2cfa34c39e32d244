#include "history/CallSearch.h"

#include <QString>

#include "history/CallListing.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (IsDigit(c)) out += c;
  return out;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string FoldedText(std::string_view text) {
  const std::string utf8 = TextAsUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
      .normalized(QString::NormalizationForm_KC)
      .toCaseFolded()
      .toStdString();
}

std::string SearchKey(const CompletedCall& call) {
  std::string key;
  for (const std::string* text : {&call.name, &call.callerIdName, &call.firstName, &call.number,
                                  &call.receivedNumber, &call.displayNumber})
    key += FoldedText(*text) + '\n';
  return key + Digits(call.number) + ' ' + Digits(call.receivedNumber) + ' ' +
         Digits(call.displayNumber);
}

SearchTerms SearchTermsOf(std::string_view search) {
  SearchTerms terms{FoldedText(search), {}};
  bool digit = false;
  for (char c : search) {
    if (IsDigit(c))
      digit = true;
    else if (std::string_view(" \t-.()+/").find(c) == std::string_view::npos)
      return terms;
  }
  if (digit) terms.digits = Digits(search);
  if (terms.digits == terms.folded) terms.digits.clear();
  return terms;
}

bool CallMatchesSearch(const CompletedCall& call, std::string_view search) {
  if (search.empty()) return true;
  const SearchTerms terms = SearchTermsOf(search);
  const std::string key = SearchKey(call);
  return Contains(key, terms.folded) || (!terms.digits.empty() && Contains(key, terms.digits));
}
