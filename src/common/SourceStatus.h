#pragma once
// SourceStatus: one caller-ID source as every status output shows it (the tray's tooltip,
// the web page's status bar and /api/status, MQTT). Plain value, no Qt.
//  - SourceStateWord: "open", "trying", "down" or "unknown" (not started).
//  - SourcesJson: [{"name":..,"line":..,"target":..,"open":bool,"state":..,"reason":..}, ...]
//    in the order given, the reason empty while open.
#include <string>
#include <string_view>
#include <vector>

#include "common/JsonText.h"
#include "common/LinkState.h"

struct SourceStatus {
  std::string name;    // "CIDCommPort", or the section "Source2" ... "Source8"
  std::string line;    // its Line= label; may be empty
  std::string target;  // what it listens to: "/dev/ttyACM0", "NCID server host:port"
  LinkState state;
};

std::string_view SourceStateWord(const LinkState& state);
Json SourcesJson(const std::vector<SourceStatus>& sources);
