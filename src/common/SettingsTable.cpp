/*
 * Builds the one compile-time table of every key in both settings files and the lookups over it.
 * FindSetting scans the rows; ApplyTableSetting converts one value by the row's type and writes it
 * through the row's member pointer into Settings. SettingsValues stores one raw text per row,
 * indexed by the row's position in kTable, and derives record values, numbers and change sets from
 * those texts. Empty raw text always stands for the row's fallback.
 */
#include "common/SettingsTable.h"

#include <algorithm>
#include <climits>

#include "common/TextHelpers.h"

namespace {

constexpr std::string_view kRinglet = kSettingsFile;
constexpr std::string_view kXap = kXapSettingsFile;
constexpr SettingReload kApplied = SettingReload::kApplied;
constexpr SettingReload kRestart = SettingReload::kRestart;

// A key of the "General" key list, in load order.
constexpr SettingSpec Listed(std::string_view key, std::string Settings::*member,
                             std::string_view fallback = {}, SettingReload reload = kApplied,
                             SettingType type = SettingType::kText) {
  // Braced fields follow SettingSpec's order: file, section, key, type, fallback, min, max,
  // reload, listed, text, flag, number. Each helper sets at most one of the three member pointers.
  return {kRinglet, "General", key, type, fallback, 0, 0, reload, true, member, nullptr, nullptr};
}
constexpr SettingSpec ListedFlag(std::string_view key, bool Settings::*member,
                                 std::string_view fallback) {
  return {kRinglet, "General", key,    SettingType::kFlag, fallback, 0, 0, kApplied, true,
          nullptr,  member,    nullptr};
}
constexpr SettingSpec Text(std::string_view section, std::string_view key,
                           std::string_view fallback = {}, std::string Settings::*member = nullptr,
                           std::string_view file = kRinglet, SettingReload reload = kApplied) {
  return {file,   section, key,    SettingType::kText, fallback, 0, 0, reload, false,
          member, nullptr, nullptr};
}
constexpr SettingSpec Flag(std::string_view section, std::string_view key,
                           std::string_view fallback, bool Settings::*member = nullptr) {
  return {kRinglet, section, key,    SettingType::kFlag, fallback, 0, 0, kApplied, false,
          nullptr,  member,  nullptr};
}
constexpr SettingSpec Number(std::string_view section, std::string_view key,
                             std::string_view fallback, int min, int max,
                             int Settings::*member = nullptr, std::string_view file = kRinglet,
                             SettingReload reload = kApplied) {
  return {file,    section, key,   SettingType::kNumber, fallback, min, max, reload, false,
          nullptr, nullptr, member};
}

// A row's position is its index into SettingsValues::raw_, so reordering rows changes what
// Raw(row) and SetRaw(row) address. The order of the listed rows is also the order SettingsKeys
// returns. Six rows need a restart: XAPNode, XAPPID, KeepDays and the three vynXap.ini Interface
// addresses and Hub.
const SettingSpec kTable[] = {
    // vynRinglet.ini [General]: the key list, in load order.
    Listed("XAPNode", &Settings::XAPNode, "", kRestart),
    Listed("XAPPID", &Settings::XAPPID, "FF008000", kRestart),
    ListedFlag("InsertModemCrLf", &Settings::InsertModemCrLf, "1"),
    Listed("CIDCommPort", &Settings::CIDCommPort),
    Listed("CIDPortString", &Settings::CIDPortString, "9600,n,8,1"),
    Listed("CIDModemInitString", &Settings::CIDModemInitString, "AT#CID=1"),
    Listed("CIDNumberPrefix", &Settings::CIDNumberPrefix, "NMBR ="),
    Listed("CIDNamePrefix", &Settings::CIDNamePrefix, "NAME ="),
    Listed("FriendsLocation", &Settings::FriendsLocation, "", kApplied, SettingType::kFolder),
    ListedFlag("Outlook", &Settings::Outlook, "1"),
    ListedFlag("OCID", &Settings::OCID, "1"),
    ListedFlag("StripPrefix", &Settings::StripPrefix, "0"),
    ListedFlag("CIDIncoming", &Settings::CIDIncoming, "1"),
    ListedFlag("MessageDisplay", &Settings::MessageDisplay, "1"),
    ListedFlag("XapVoice", &Settings::XapVoice, "1"),
    Listed("FormatPrefix", &Settings::FormatPrefix, "Call from"),
    ListedFlag("FormatSuffix", &Settings::FormatSuffix, "1"),
    // vynRinglet.ini: the Linux build's own keys.
    Flag("General", "AreaCodeNames", "1", &Settings::AreaCodeNames),
    Flag("General", "LearnFromNetworkCalls", "0", &Settings::LearnFromNetworkCalls),
    Text("General", "Country", "US", &Settings::Country),
    Text("General", "PlaceLanguage", "en", &Settings::PlaceLanguage),
    // The line label of CIDCommPort's calls.
    Text("General", "CIDLine"),
    Text("ContactBook", "Folder", "", &Settings::ContactBookFolder),
    Text("AddressBook", "File", "", &Settings::AddressBookFile),
    Text("ReverseLookup", "BaseURL", "", &Settings::ReverseLookupBaseURL),
    Number("History", "KeepDays", "730", 0, INT_MAX, &Settings::HistoryKeepDays, kRinglet,
           kRestart),
    Flag("History", "Notify", "1", &Settings::HistoryNotify),
    Text("MQTT", "Host"),
    Number("MQTT", "Port", "1883", 1, 65535),
    Text("MQTT", "User"),
    Text("MQTT", "Password"),
    Text("MQTT", "PasswordFile"),
    Text("MQTT", "CAFile"),
    Text("MQTT", "ClientId"),
    Text("MQTT", "TopicPrefix", "xapvyncid"),
    Flag("MQTT", "Discovery", "1"),
    Text("MQTT", "DiscoveryPrefix", "homeassistant"),
    Text("NCID", "Listen"),
    Number("NCID", "LogLines", "200", 0, 10000),
    Text("NCID", "Line", "-"),
    // vynRinglet.ini [Source2] ... [Source8]: further caller-ID sources beside CIDCommPort.
    Text("Source2", "Port"),
    Text("Source2", "Line"),
    Text("Source2", "PortString", "9600,n,8,1"),
    Text("Source2", "InitString", "AT#CID=1"),
    Text("Source3", "Port"),
    Text("Source3", "Line"),
    Text("Source3", "PortString", "9600,n,8,1"),
    Text("Source3", "InitString", "AT#CID=1"),
    Text("Source4", "Port"),
    Text("Source4", "Line"),
    Text("Source4", "PortString", "9600,n,8,1"),
    Text("Source4", "InitString", "AT#CID=1"),
    Text("Source5", "Port"),
    Text("Source5", "Line"),
    Text("Source5", "PortString", "9600,n,8,1"),
    Text("Source5", "InitString", "AT#CID=1"),
    Text("Source6", "Port"),
    Text("Source6", "Line"),
    Text("Source6", "PortString", "9600,n,8,1"),
    Text("Source6", "InitString", "AT#CID=1"),
    Text("Source7", "Port"),
    Text("Source7", "Line"),
    Text("Source7", "PortString", "9600,n,8,1"),
    Text("Source7", "InitString", "AT#CID=1"),
    Text("Source8", "Port"),
    Text("Source8", "Line"),
    Text("Source8", "PortString", "9600,n,8,1"),
    Text("Source8", "InitString", "AT#CID=1"),
    Text("Web", "Listen"),
    Text("Web", "User"),
    Text("Web", "PasswordFile"),
    // vynXap.ini [Interface].
    Text("Interface", "InterfaceAddress", "Default", nullptr, kXap, kRestart),
    Text("Interface", "BroadcastAddress", "Default", nullptr, kXap, kRestart),
    Text("Interface", "Hub", "auto", nullptr, kXap, kRestart),
    Number("Interface", "HeartbeatInterval", "60", 10, 600, nullptr, kXap),
    // vynXap.ini [NetworkCalls]: how many CID.Incoming calls the network may make.
    Number("NetworkCalls", "Burst", "5", 0, 1000, nullptr, kXap),
    Number("NetworkCalls", "PerMinute", "4", 0, 600, nullptr, kXap),
    Number("NetworkCalls", "AllPerMinute", "20", 0, 6000, nullptr, kXap),
};

// Because of this, a missing key and a key set to its default text compare equal. For example,
// KeepDays missing and KeepDays "730" are not a change.
std::string Effective(const std::string& raw, const SettingSpec& spec) {
  return raw.empty() ? std::string(spec.fallback) : raw;
}

}  // namespace

std::span<const SettingSpec> SettingsTable() { return kTable; }

const SettingSpec* FindSetting(std::string_view section, std::string_view key,
                               std::string_view file) {
  // Linear scan returning the first matching row. "General" rows exist only in vynRinglet.ini and
  // Interface and NetworkCalls rows only in vynXap.ini.
  for (const SettingSpec& spec : kTable)
    if (EqualsNoCase(spec.section, section) && EqualsNoCase(spec.key, key) &&
        (file.empty() || spec.file == file))
      return &spec;
  return nullptr;
}

std::string TableDefault(std::string_view section, std::string_view key) {
  const SettingSpec* spec = FindSetting(section, key);
  return spec ? std::string(spec->fallback) : std::string();
}

std::vector<std::string_view> SettingsFiles() {
  std::vector<std::string_view> files;
  for (const SettingSpec& spec : kTable)
    if (std::find(files.begin(), files.end(), spec.file) == files.end()) files.push_back(spec.file);
  return files;
}

bool ApplyTableSetting(Settings& s, const SettingSpec& spec, std::string_view value) {
  // Quotes are removed for every type before conversion.
  std::string v = RemoveQuotes(value);
  switch (spec.type) {
    case SettingType::kFlag:
      // Flag and number rows without a member (such as MQTT Discovery or MQTT Port) store nothing
      // and return false.
      if (!spec.flag) return false;
      s.*spec.flag = SettingIsOn(v);
      return true;
    case SettingType::kNumber: {
      if (!spec.number) return false;
      // A text that is not a number keeps the default; a number outside the range is
      // taken to its nearer end.
      const std::string text = IsNumeric(v) ? v : std::string(spec.fallback);
      // The cast to int truncates toward zero. For KeepDays: "-5" gives 0, "abc" falls back to
      // "730" and gives 730, "700.9" gives 700.
      const double n = std::clamp(LeadingNumber(text), static_cast<double>(spec.min),
                                  static_cast<double>(spec.max));
      s.*spec.number = static_cast<int>(n);
      return true;
    }
    case SettingType::kFolder:
      // The slash is added before the member check, so a folder row without a text member still
      // returns false.
      if (!v.empty() && v.back() != '/') v += '/';
      [[fallthrough]];
    case SettingType::kText:
      if (!spec.text) return false;
      s.*spec.text = std::move(v);
      return true;
  }
  // Reached only for a type value outside the four enumerators.
  return false;
}

// One empty string per table row, so every key starts as missing.
SettingsValues::SettingsValues() : raw_(std::size(kTable)) {}

std::string SettingsValues::Lookup(std::string_view section, std::string_view key,
                                   std::string_view fallback) const {
  const SettingSpec* spec = FindSetting(section, key);
  if (!spec) return std::string(fallback);
  // FindSetting returns a pointer into kTable, so the pointer difference is the row index into
  // raw_.
  const std::string& raw = raw_[static_cast<std::size_t>(spec - kTable)];
  return raw.empty() ? std::string(fallback) : raw;
}

int SettingsValues::Number(std::string_view section, std::string_view key) const {
  const SettingSpec* spec = FindSetting(section, key);
  if (!spec) return 0;
  // Lookup supplies the fallback for an empty raw value, which then passes through the same
  // numeric check and clamp as ApplyTableSetting. For example, NetworkCalls Burst "2000" gives
  // 1000.
  const std::string value = RemoveQuotes(Lookup(section, key, spec->fallback));
  const std::string text = IsNumeric(value) ? value : std::string(spec->fallback);
  return static_cast<int>(std::clamp(LeadingNumber(text), static_cast<double>(spec->min),
                                     static_cast<double>(spec->max)));
}

void SettingsValues::FillSettings(Settings& settings) const {
  // Every record member is written on each call, using the fallback where the raw text is empty.
  // Rows without a member make ApplyTableSetting return false, and that result is ignored.
  for (std::size_t i = 0; i < std::size(kTable); ++i)
    ApplyTableSetting(settings, kTable[i], Effective(raw_[i], kTable[i]));
}

std::vector<std::string> SettingsValues::ChangedSections(const SettingsValues& other) const {
  std::vector<std::string> sections;
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    // Both sides use the same row index, since every SettingsValues has one entry per kTable row.
    if (Effective(raw_[i], kTable[i]) == Effective(other.raw_[i], kTable[i])) continue;
    const std::string section(kTable[i].section);
    // If two MQTT rows change, "MQTT" is listed once, at the position of its first changed row.
    if (std::find(sections.begin(), sections.end(), section) == sections.end())
      sections.push_back(section);
  }
  return sections;
}

std::vector<const SettingSpec*> SettingsValues::ChangedRestartKeys(
    const SettingsValues& other) const {
  std::vector<const SettingSpec*> keys;
  for (std::size_t i = 0; i < std::size(kTable); ++i)
    if (kTable[i].reload == SettingReload::kRestart &&
        Effective(raw_[i], kTable[i]) != Effective(other.raw_[i], kTable[i]))
      keys.push_back(&kTable[i]);
  return keys;
}
