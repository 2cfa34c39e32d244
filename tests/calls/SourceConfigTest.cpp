// The further sources of vynRinglet.ini, [Source2] ... [Source8].
#include <gtest/gtest.h>

#include <map>

#include "calls/SourceConfig.h"

namespace {

// The file gives Source2 and Source8 a Port, Source3 only a Line, and Source9 a Port. Only two
// sources come back, so a section without a Port is no source and Source9 lies outside the
// sections read. The Port value " /dev/ttyUSB1 " comes back trimmed.
TEST(SourceConfig, SectionsWithAPortAreSourcesWithTheirLineAndSerialSettings) {
  const std::map<std::pair<std::string, std::string>, std::string> file = {
      {{"Source2", "Port"}, " /dev/ttyUSB1 "},     {{"Source2", "Line"}, "work"},
      {{"Source3", "Line"}, "no port: no source"}, {{"Source8", "Port"}, "ncid:127.0.0.1:3333"},
      {{"Source8", "PortString"}, "1200,e,7,1"},   {{"Source9", "Port"}, "/dev/ttyUSB9"},
  };
  // Stands in for the ini reader: a missing PortString or InitString yields its default, and any
  // other missing key yields empty text. So Source2 gets "9600,n,8,1" while Source8 keeps its own
  // "1200,e,7,1".
  const auto lookup = [&](const std::string& section, const std::string& key) {
    const auto it = file.find({section, key});
    if (it != file.end()) return it->second;
    return std::string(key == "PortString" ? "9600,n,8,1" : key == "InitString" ? "AT#CID=1" : "");
  };
  const std::vector<SourceConfig> sources = ReadSourceConfigs(lookup);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0],
            (SourceConfig{2, "Source2", "/dev/ttyUSB1", "work", "9600,n,8,1", "AT#CID=1"}));
  EXPECT_EQ(sources[1],
            (SourceConfig{8, "Source8", "ncid:127.0.0.1:3333", "", "1200,e,7,1", "AT#CID=1"}));
}

}  // namespace
