#pragma once
// The INI engine's patterns: its section search and its install operations.
#include <locale>
#include <regex>
#include <string>

// Case-insensitive ECMAScript pattern under the classic locale, so that case folding
// does not depend on the process locale. Throws std::regex_error for a bad pattern.
inline std::regex MakeRegex(const std::string& pattern,
                            std::regex::flag_type extra = std::regex::flag_type{}) {
  std::regex re;
  re.imbue(std::locale::classic());
  re.assign(pattern, std::regex::ECMAScript | std::regex::icase | extra);
  return re;
}
