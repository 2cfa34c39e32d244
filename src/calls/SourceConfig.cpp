/*
 * Walks Source2 to Source8 in order through the lookup and skips sections with a blank Port. The
 * result is therefore ordered by number and may have gaps.
 */
#include "calls/SourceConfig.h"

#include "common/TextHelpers.h"

std::vector<SourceConfig> ReadSourceConfigs(const SourceSettingLookup& lookup) {
  std::vector<SourceConfig> sources;
  for (int n = kFirstExtraSource; n <= kLastSource; ++n) {
    SourceConfig c;
    c.number = n;
    c.section = "Source" + std::to_string(n);
    c.port = std::string(TrimBlanks(lookup(c.section, "Port")));
    // Port and Line are trimmed of blanks; PortString and InitString are kept as the lookup gives
    // them.
    if (c.port.empty()) continue;
    c.line = std::string(TrimBlanks(lookup(c.section, "Line")));
    c.portString = lookup(c.section, "PortString");
    c.initString = lookup(c.section, "InitString");
    sources.push_back(std::move(c));
  }
  return sources;
}
