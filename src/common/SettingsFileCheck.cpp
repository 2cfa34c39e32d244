/*
 * Diagnoses the raw bytes of a settings file for the log without changing them. CheckSettingsFile
 * first asks Unreadable whether the bytes can be text at all and stops with one message if not.
 * Otherwise it walks the lines and reports each one the reader would skip. CheckSettingsKeys walks
 * the same lines again, tracking the current [section], and checks each key=value against its
 * settings-table row. Both walks go through ForEachSettingsLine, so their line numbers agree.
 */
#include "common/SettingsFileCheck.h"

#include <algorithm>

#include "common/ControlBytes.h"
#include "common/SettingsTable.h"

namespace {

// Tab, CR and LF are normal in text, so they do not count toward the binary test.
bool IsControl(unsigned char b) {
  return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
}

// Why the text cannot be read as settings at all; empty when it can.
std::string Unreadable(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
    return "UTF-16 text; save it as UTF-8";
  // Only the first 4096 bytes are sampled for NULs and control bytes; the CR-only test below scans
  // the whole text.
  const std::string_view head = bytes.substr(0, 4096);
  const auto nuls = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
  if (nuls > 0) {
    // Plain text in UTF-16 has a NUL in every other byte.
    std::size_t oddNuls = 0, evenNuls = 0;
    for (std::size_t i = 0; i < head.size(); ++i) (i % 2 ? oddNuls : evenNuls) += head[i] == '\0';
    // For a 100-byte head the bound is 100/2*9/10 = 45, so 23 NULs at even (or at odd) positions
    // mean UTF-16; fewer mean binary.
    if (head.size() >= 4 && std::max(oddNuls, evenNuls) * 2 >= head.size() / 2 * 9 / 10)
      return "UTF-16 text; save it as UTF-8";
    return "binary data, not text";
  }
  const auto controls = static_cast<std::size_t>(std::count_if(
      head.begin(), head.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }));
  // More than one control byte in ten counts as binary. In a 100-byte head, 11 control bytes are
  // binary and 10 are not.
  if (controls * 10 > head.size()) return "binary data, not text";
  // A single trailing CR with no LF anywhere (for example "a=1\r") is still one ordinary line.
  if (bytes.find('\n') == std::string_view::npos) {
    const std::size_t cr = bytes.find('\r');
    if (cr != std::string_view::npos && cr + 1 < bytes.size())
      return "its lines end in CR alone; save it with LF or CR LF line ends";
  }
  return {};
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

SettingsFileProblems CheckSettingsFile(std::string_view file, std::string_view bytes) {
  SettingsFileProblems out;
  if (std::string why = Unreadable(bytes); !why.empty()) {
    out.unusable = std::string(file) + ": not read as settings: " + why;
    return out;
  }
  ForEachSettingsLine(bytes, [&](int number, std::string_view line) {
    if (line.empty() || line.front() == ';' || line.find('=') != std::string_view::npos) return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return;
    // For example, if a two-byte character fills bytes 59 and 60, byte 60 is a continuation byte,
    // so cut steps back to 59. The line is then shown as 59 bytes plus "...".
    std::size_t cut = std::min(line.size(), kShownBytes);
    // Not inside a UTF-8 character.
    while (cut < line.size() && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
      --cut;
    std::string shown = WithControlBytesBlanked(line.substr(0, cut));
    if (cut < line.size()) shown += "...";
    out.lines.push_back(std::string(file) + ":" + std::to_string(number) +
                        ": Equal sign not found on line " + shown);
  });
  return out;
}

void ForEachSettingsLine(std::string_view bytes,
                         const std::function<void(int number, std::string_view line)>& each) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (int number = 1; !bytes.empty(); ++number) {
    const std::size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    // Only one CR right before the LF is dropped. Trimming removes spaces only, not tabs.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(number, TrimBlanks(line));
  }
}

std::vector<std::string> CheckSettingsKeys(std::string_view file, std::string_view settingsFile,
                                           std::string_view bytes) {
  std::vector<std::string> out;
  // Starts empty, so keys before the first header are looked up under section "" and reported as
  // "unknown key K in []".
  std::string section;
  ForEachSettingsLine(bytes, [&](int number, std::string_view line) {
    if (line.empty() || line.front() == ';') return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        section = line.substr(1, line.size() - 2);
      return;
    }
    const std::string at = std::string(file) + ":" + std::to_string(number) + ": ";
    const std::string_view key = line.substr(0, eq);
    // Quotes are removed before checking, so "\"1\"" is accepted as the flag value 1.
    const std::string value = RemoveQuotes(line.substr(eq + 1));
    const SettingSpec* spec = FindSetting(section, key, settingsFile);
    if (!spec) {
      out.push_back(at + "unknown key " + std::string(key) + " in [" + section + "]");
      return;
    }
    const std::string said = at + std::string(spec->key) + "=" + value;
    // An empty value falls back to the default silently, so nothing is reported for it.
    if (value.empty()) return;
    // Numbers follow the same rule as ApplyTableSetting. Text that is not numeric names the
    // fallback that will be used; a number is only reported when it lies outside the row's range.
    if (spec->type == SettingType::kNumber) {
      if (!IsNumeric(value))
        out.push_back(said + " is not a number; " + std::string(spec->fallback) + " is used");
      else if (const double n = LeadingNumber(value); n < spec->min || n > spec->max)
        out.push_back(said + " is outside " + std::to_string(spec->min) + ".." +
                      std::to_string(spec->max));
    } else if (spec->type == SettingType::kFlag && value != "0" && value != "1") {
      // Examples: "01" counts as 1 (leading number 1), "yes" and "2" count as 0.
      out.push_back(said + " is neither 0 nor 1; it counts as " + (SettingIsOn(value) ? "1" : "0"));
    }
  });
  return out;
}
