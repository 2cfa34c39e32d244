#pragma once
// SettingsTable: every key of every settings file in one table (file, section, key, type,
// default, range, whether a reload applies it), and the values of one load of those files.
//
// What callers may rely on:
//  - The table lists each key once; names compare without regard to case, as the INI
//    engine folds them. Its "General" keys of vynRinglet.ini that are marked `listed`
//    are the key list of SettingsKeys(), in load order.
//  - A default is the text the file would hold (a flag "1" or "0").
//  - Keys with a record member fill the Settings record (FillSettings); the others are
//    read by their own config readers (MQTT, NCID, web, xAP interface) through Lookup.
//  - SettingsValues holds, per table row, the value text exactly as read ("" when the
//    key is missing or empty). It is filled from one load of each file.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Settings.h"

inline constexpr std::string_view kXapSettingsFile = "vynXap.ini";

enum class SettingType {
  kText,    // every double quote removed
  kFlag,    // on exactly when the leading number is 1
  kNumber,  // a whole number within [min, max]; anything else is the default
  kFolder,  // text that ends in "/" when it is not empty
};

// Whether a reload (SIGHUP) applies a changed value, or only a restart does.
enum class SettingReload { kApplied, kRestart };

struct SettingSpec {
  std::string_view file;
  std::string_view section;
  std::string_view key;
  SettingType type;
  std::string_view fallback;
  int min = 0;
  int max = 0;
  SettingReload reload = SettingReload::kApplied;
  bool listed = false;  // one of the "General" key list of SettingsKeys()
  std::string Settings::*text = nullptr;
  bool Settings::*flag = nullptr;
  int Settings::*number = nullptr;
};

std::span<const SettingSpec> SettingsTable();
// The row of a key, or nullptr; file empty matches any file.
const SettingSpec* FindSetting(std::string_view section, std::string_view key,
                               std::string_view file = {});
// The table's default of a key ("" for an unknown one).
std::string TableDefault(std::string_view section, std::string_view key);
// The distinct files of the table, in table order.
std::vector<std::string_view> SettingsFiles();

// Stores one value (as read from the file, the default already put in place of an empty one)
// of a row into the record; false for a row without a record member.
bool ApplyTableSetting(Settings& settings, const SettingSpec& spec, std::string_view value);

class SettingsValues {
 public:
  SettingsValues();

  // The value text of a row as read, "" when missing; rows by index into SettingsTable().
  const std::string& Raw(std::size_t row) const { return raw_[row]; }
  void SetRaw(std::size_t row, std::string value) { raw_[row] = std::move(value); }
  // The value of a key as read, or fallback when missing or empty (like IniTool::Read).
  std::string Lookup(std::string_view section, std::string_view key,
                     std::string_view fallback) const;
  // The value of a number row: the default when missing or not a number, else the number
  // taken into the row's range; 0 for an unknown key.
  int Number(std::string_view section, std::string_view key) const;
  // Every row with a record member stored into settings.
  void FillSettings(Settings& settings) const;
  // Sections (as the table spells them) with a row whose value differs from other's, in
  // table order, each once.
  std::vector<std::string> ChangedSections(const SettingsValues& other) const;
  // Rows that differ from other's and only a restart applies.
  std::vector<const SettingSpec*> ChangedRestartKeys(const SettingsValues& other) const;

 private:
  std::vector<std::string> raw_;
};
