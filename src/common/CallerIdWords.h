#pragma once
// CallerIdWords: what a caller-ID line says in place of a number or a name, read in one
// place for every source. Devices and servers use words and one-letter codes instead of a
// number or a name: modems send "P" (private) and "O" (out of area), network boxes and
// NCID servers send "PRIVATE", "OUT-OF-AREA", "NO NAME", "NO-NUMBER", "ANONYMOUS" or "-".
// Pure C++, no Qt.
//
//  - ReadNumberWord / ReadNameWord: the word's meaning, case and blanks aside; None for an
//    ordinary number or name. A name beginning with "OUT" is out of area, as the modem's
//    name rules have always read it; a name such as "Otto" is a name.
//  - CodeFor: the one-letter code that the announcement, the displays and the naming
//    already understand ("P", "O"), "" when the line gave nothing usable.
#include <string>
#include <string_view>

enum class Absence { None, Withheld, OutOfArea, Unavailable };

namespace callerid {

inline std::string FoldWord(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

inline bool IsWithheldWord(const std::string& w) {
  return w == "P" || w == "PRIVATE" || w == "WITHHELD" || w == "ANONYMOUS";
}

}  // namespace callerid

inline Absence ReadNumberWord(std::string_view number) {
  const std::string w = callerid::FoldWord(number);
  if (callerid::IsWithheldWord(w)) return Absence::Withheld;
  if (w == "O" || w == "OUT-OF-AREA" || w == "OUT OF AREA") return Absence::OutOfArea;
  if (w.empty() || w == "-" || w == "NO-NUMBER") return Absence::Unavailable;
  return Absence::None;
}

inline Absence ReadNameWord(std::string_view name) {
  const std::string w = callerid::FoldWord(name);
  if (callerid::IsWithheldWord(w)) return Absence::Withheld;
  if (w == "O" || w.compare(0, 3, "OUT") == 0) return Absence::OutOfArea;
  if (w.empty() || w == "-" || w == "NO NAME") return Absence::Unavailable;
  return Absence::None;
}

inline std::string_view CodeFor(Absence a) {
  switch (a) {
    case Absence::Withheld:
      return "P";
    case Absence::OutOfArea:
      return "O";
    case Absence::Unavailable:
    case Absence::None:
      break;
  }
  return "";
}
