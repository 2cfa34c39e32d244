/*
 * Tests the settings layer: parsing of flags and numbers, the Settings record's defaults and key
 * list, and how ApplySetting treats keys and values. It also covers the SettingsTable rows with
 * their defaults and ranges, SettingsValues for comparing two loads and reading numbers within
 * range, and CheckSettingsFile's report on bad files. Table rows are addressed by their index,
 * found by pointer difference from the table's start.
 */
#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsFileCheck.h"
#include "common/SettingsTable.h"

TEST(Settings, BooleanIsOnExactlyWhenLeadingNumberIsOne) {
  struct Row {
    const char* text;
    bool on;
  };
  // On only when the leading number equals 1: "1.0", leading spaces, quotes and trailing text
  // still count, while "11", "-1", "inf" and "0x1" (leading number 0) are off.
  const Row rows[] = {{"1", true},    {"1.0", true}, {"  1", true},  {"\"1\"", true},
                      {"1abc", true}, {"0", false},  {"2", false},   {"yes", false},
                      {"", false},    {"-1", false}, {"0x1", false}, {"inf", false},
                      {"11", false}};
  for (const Row& r : rows) EXPECT_EQ(SettingIsOn(r.text), r.on) << "'" << r.text << "'";
}

TEST(Settings, DefaultsAndKeyOrder) {
  Settings s;
  EXPECT_TRUE(s.Outlook);
  EXPECT_TRUE(s.OCID);
  EXPECT_FALSE(s.StripPrefix);
  EXPECT_EQ(s.CIDPortString, "9600,n,8,1");
  auto keys = SettingsKeys();
  ASSERT_EQ(keys.size(), 17u);
  EXPECT_EQ(keys.front(), "XAPNode");
  EXPECT_EQ(keys.back(), "FormatSuffix");
  // Every key's stored default gives the record's default.
  Settings fromDefaults;
  // Fields are set away from their defaults first, so the loop must prove that applying every
  // stored default resets them.
  fromDefaults.XAPPID = fromDefaults.CIDPortString = "changed";
  fromDefaults.OCID = false;
  for (const auto& k : keys) EXPECT_TRUE(ApplySetting(fromDefaults, k, SettingDefault(k))) << k;
  EXPECT_EQ(fromDefaults.XAPPID, "FF008000");
  EXPECT_EQ(fromDefaults.CIDPortString, "9600,n,8,1");
  EXPECT_TRUE(fromDefaults.OCID);
}

TEST(Settings, ValuesLoseQuotesAndKeysIgnoreCase) {
  Settings s;
  // The key is matched regardless of case, and quotes are removed anywhere in the value, not only
  // at its ends.
  EXPECT_TRUE(ApplySetting(s, "cidnameprefix", "\"NAME =\""));
  EXPECT_EQ(s.CIDNamePrefix, "NAME =");
  EXPECT_TRUE(ApplySetting(s, "FormatPrefix", "Call \"from\" here"));
  EXPECT_EQ(s.FormatPrefix, "Call from here");
  EXPECT_TRUE(ApplySetting(s, "XAPVoice", "0"));
  EXPECT_FALSE(s.XapVoice);
  EXPECT_FALSE(ApplySetting(s, "NoSuchKey", "1"));
}

TEST(Settings, FriendsLocationEndsInSlash) {
  struct Row {
    const char* in;
    const char* out;
  };
  // A slash is added only when missing; an empty location stays empty.
  const Row rows[] = {
      {"/home/me/Phone", "/home/me/Phone/"}, {"/home/me/Phone/", "/home/me/Phone/"}, {"", ""}};
  for (const Row& r : rows) {
    Settings s;
    ApplySetting(s, "FriendsLocation", r.in);
    EXPECT_EQ(s.FriendsLocation, r.out);
  }
}

TEST(Settings, IsNumeric) {
  // Surrounding spaces and decimals are accepted; trailing text or an empty string is not numeric.
  EXPECT_TRUE(IsNumeric("1"));
  EXPECT_TRUE(IsNumeric(" 0 "));
  EXPECT_TRUE(IsNumeric("1.5"));
  EXPECT_FALSE(IsNumeric("yes"));
  EXPECT_FALSE(IsNumeric(""));
  EXPECT_FALSE(IsNumeric("1x"));
}

TEST(SettingsTable, EveryKeyOnceWithADefaultOfItsType) {
  const auto table = SettingsTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SettingSpec& row = table[i];
    SCOPED_TRACE(std::string(row.section) + " " + std::string(row.key));
    // FindSetting gives the first matching row, so any other row pointer means the key appears
    // twice.
    EXPECT_EQ(FindSetting(row.section, row.key, row.file), &row) << "listed twice";
    if (row.type == SettingType::kFlag) {
      EXPECT_TRUE(row.fallback == "0" || row.fallback == "1");
    }
    if (row.type == SettingType::kNumber) {
      ASSERT_TRUE(IsNumeric(row.fallback));
      EXPECT_GE(LeadingNumber(row.fallback), row.min);
      EXPECT_LE(LeadingNumber(row.fallback), row.max);
    }
  }
  // Section and key are matched regardless of case.
  EXPECT_EQ(TableDefault("mqtt", "PORT"), "1883");
  EXPECT_EQ(TableDefault("Interface", "HeartbeatInterval"), "60");
  EXPECT_EQ(SettingsFiles(), (std::vector<std::string_view>{"vynRinglet.ini", "vynXap.ini"}));
}

TEST(SettingsTable, EmptyFilesGiveTheRecordsDefaults) {
  Settings s;
  s.XAPPID = s.FormatPrefix = "changed";
  s.OCID = s.HistoryNotify = false;
  s.HistoryKeepDays = 3;
  // Empty values must fill every field with the record's own default, compared as a whole.
  SettingsValues().FillSettings(s);
  EXPECT_EQ(s, Settings{});
}

TEST(SettingsTable, NumbersKeepTheirRange) {
  const SettingSpec* keep = FindSetting("History", "KeepDays");
  ASSERT_NE(keep, nullptr);
  struct Row {
    const char* text;
    int days;
  };
  // Quotes are stripped, -4 is raised to the minimum 0, 1e12 is capped at the int maximum, and
  // text with no number gives 730.
  const Row rows[] = {{"5", 5}, {"\"9\"", 9}, {"-4", 0}, {"1e12", 2147483647}, {"soon", 730}};
  for (const Row& r : rows) {
    Settings s;
    EXPECT_TRUE(ApplyTableSetting(s, *keep, r.text));
    EXPECT_EQ(s.HistoryKeepDays, r.days) << r.text;
  }
}

TEST(SettingsTable, ChangedSectionsAndKeysOnlyARestartApplies) {
  auto row = [](std::string_view section, std::string_view key) {
    // SetRaw takes a row index, found from the row's pointer offset into the table.
    return static_cast<std::size_t>(FindSetting(section, key) - SettingsTable().data());
  };
  SettingsValues before, after;
  after.SetRaw(row("MQTT", "Port"), "1884");
  after.SetRaw(row("General", "XAPNode"), "den");
  // Writing out a default counts as no change, so General changes only through XAPNode, the single
  // key that needs a restart.
  after.SetRaw(row("General", "OCID"), "1");  // the default written out: no change
  after.SetRaw(row("Interface", "HeartbeatInterval"), "30");
  EXPECT_EQ(after.ChangedSections(before),
            (std::vector<std::string>{"General", "MQTT", "Interface"}));
  const auto restart = after.ChangedRestartKeys(before);
  ASSERT_EQ(restart.size(), 1u);
  EXPECT_EQ(restart[0]->key, "XAPNode");
  // Lookup ignores case and returns the given fallback for a key with no value.
  EXPECT_EQ(after.Lookup("mqtt", "port", "x"), "1884");
  EXPECT_EQ(after.Lookup("MQTT", "Host", "none"), "none");
}

TEST(SettingsTable, NumberRowsReadWithDefaultAndRange) {
  const auto row =
      static_cast<std::size_t>(FindSetting("NetworkCalls", "Burst") - SettingsTable().data());
  struct Row {
    const char* text;
    int value;
  };
  // Empty or non-numeric text gives 5, -3 is raised to 0, and 99999 is capped at 1000.
  const Row rows[] = {{"", 5}, {"2", 2}, {"\"7\"", 7}, {"many", 5}, {"-3", 0}, {"99999", 1000}};
  for (const Row& r : rows) {
    SettingsValues values;
    values.SetRaw(row, r.text);
    EXPECT_EQ(values.Number("networkcalls", "burst"), r.value) << r.text;
  }
  // An unknown section and key read as 0.
  EXPECT_EQ(SettingsValues().Number("NoSuch", "Key"), 0);
}

// Bad settings files: each skipped line named once with its number and cleaned text, and
// a file that is no settings text at all named in one line.
TEST(SettingsFileCheck, NamesEachSkippedLineOnceAndAnUnreadableFileInOneLine) {
  // The UTF-16 little-endian form of a short settings text; the length 20 is given because the
  // text holds NULs.
  const std::string utf16 = std::string(
      "[\0G\0e\0n\0]\0\r\0\n\0A\0=\0"
      "1\0",
      20);
  struct Row {
    const char* name;
    std::string bytes;
    std::string unusable;  // the reason, or empty
    std::vector<std::string> lines;
  };
  // Bad lines are named with their 1-based number and control characters turned into spaces, and a
  // long line is cut on a character boundary and ended with "..."; a file judged unusable reports
  // only the reason and no lines.
  const std::vector<Row> rows = {
      {"good", "\xEF\xBB\xBF[General]\r\n; note\r\n\r\n  A = 1 \r\nB=\n", "", {}},
      {"no equal signs",
       "[General]\r\nFormatPrefix Ring\r\n  [not a section\r\nA=1\r\n\x1b[31mred\x07\r\n",
       "",
       {"f.ini:2: Equal sign not found on line FormatPrefix Ring",
        "f.ini:3: Equal sign not found on line [not a section",
        "f.ini:5: Equal sign not found on line  [31mred "}},
      {"long line cut on a character",
       std::string(58, 'x') + "\xC3\xA9\xC3\xA9tail\n",
       "",
       {"f.ini:1: Equal sign not found on line " + std::string(58, 'x') + "\xC3\xA9..."}},
      {"CR only", "[General]\rFormatPrefix=Ring\rOCID=0\r", "lines end in CR alone", {}},
      {"UTF-16 with mark", "\xFF\xFE" + utf16, "UTF-16", {}},
      {"UTF-16 without mark", utf16, "UTF-16", {}},
      {"binary with NUL", std::string("ELF\0\x01\x02[General]\nA=1\n", 20), "binary", {}},
      {"binary without NUL", "\x01\x02\x03\x04\x05\x06=\x0e\x0f\x10\x11", "binary", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const SettingsFileProblems p = CheckSettingsFile("f.ini", row.bytes);
    if (row.unusable.empty()) {
      EXPECT_EQ(p.unusable, "");
    } else {
      // rfind at position 0 checks that the reason starts with the file name and fixed wording.
      EXPECT_EQ(p.unusable.rfind("f.ini: not read as settings: ", 0), 0u) << p.unusable;
      EXPECT_NE(p.unusable.find(row.unusable), std::string::npos) << p.unusable;
    }
    EXPECT_EQ(p.lines, row.lines);
  }
}
