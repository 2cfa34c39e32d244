#pragma once
// SourceConfig: the further caller-ID sources of vynRinglet.ini, [Source2] ... [Source8],
// read from one load of the settings (pure). A section whose Port is empty is no source.
//  - Port: the same forms as CIDCommPort (a device path, host:port of a network box, a
//    number N for /dev/ttyS<N-1>, ncid:host:port).
//  - Line: the label each of its calls carries; PortString and InitString: the serial
//    line settings and the init string of a modem on that port (the table's defaults).
// What the modem's lines say (the number and name prefixes, InsertModemCrLf) is the
// [General] settings', shared by every source.
#include <functional>
#include <string>
#include <vector>

struct SourceConfig {
  int number = 0;       // 2 to 8
  std::string section;  // "Source2"
  std::string port;
  std::string line;
  std::string portString;
  std::string initString;

  bool operator==(const SourceConfig&) const = default;
};

inline constexpr int kFirstExtraSource = 2;
inline constexpr int kLastSource = 8;

// (section, key) -> the value as read with the quotes removed, or the table's default.
using SourceSettingLookup = std::function<std::string(const std::string&, const std::string&)>;

// The configured sources, by number; sections without a Port are left out.
std::vector<SourceConfig> ReadSourceConfigs(const SourceSettingLookup& lookup);
