/*
 * Holds the free helpers behind the Settings record. They turn raw value text into numbers and
 * flags, strip quotes, and answer questions about the "General" keys of vynRinglet.ini by looking
 * them up in the settings table, whose rows do the actual storing.
 */
#include "common/Settings.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "common/SettingsTable.h"

std::vector<std::string> SettingsKeys() {
  std::vector<std::string> keys;
  for (const SettingSpec& spec : SettingsTable())
    if (spec.listed) keys.emplace_back(spec.key);
  return keys;
}

// Only rows of section "General" in vynRinglet.ini are found, so a key of another section or file
// gives "".
std::string SettingDefault(std::string_view key) {
  const SettingSpec* spec = FindSetting(kSettingsSection, key, kSettingsFile);
  return spec ? std::string(spec->fallback) : std::string();
}

double LeadingNumber(std::string_view text) {
  // The numeric value of a text is its leading number after blanks; none is 0.
  std::string s(text);
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin) return 0;
  // strtod also accepts "inf", "nan" and hexadecimal: only decimal digits count here.
  if (!std::isdigit(static_cast<unsigned char>(*begin)) && *begin != '.' && *begin != '-' &&
      *begin != '+')
    return 0;
  if (begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) return 0;
  return v;
}

bool IsNumeric(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // The whole trimmed text must be consumed and agree with LeadingNumber. So " 42 " passes, "4 2"
  // fails at the inner blank, and "inf" fails because LeadingNumber gives 0 while strtod gives
  // infinity.
  return end == s.c_str() + s.size() && LeadingNumber(s) == std::strtod(s.c_str(), nullptr);
}

// Examples: "1", "\"1\"" and "1.0" are on; "2", "yes" and "" are off.
bool SettingIsOn(std::string_view text) { return LeadingNumber(RemoveQuotes(text)) == 1.0; }

std::string RemoveQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

bool ApplySetting(Settings& s, std::string_view key, std::string_view raw) {
  // Returns false both for an unknown key and for a known row without a record member, such as
  // CIDLine.
  const SettingSpec* spec = FindSetting(kSettingsSection, key, kSettingsFile);
  return spec && ApplyTableSetting(s, *spec, raw);
}
