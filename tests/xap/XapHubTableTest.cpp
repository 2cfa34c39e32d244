// The relay table of the built-in hub: registration by heartbeat, renewal and expiry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xap/XapHubTable.h"

namespace {

// Port and interval go in as strings so rows can pass values that are not valid ports, such as
// "4x", "0" or "70000".
std::string Heartbeat(const std::string& port, const std::string& interval) {
  return "xap-hbeat\n{\nv=12\nhop=1\nuid=FF123400\nclass=xap-hbeat.alive\nsource=acme.app.pc1\n"
         "interval=" +
         interval + "\nport=" + port + "\n}\n";
}

using Ports = std::vector<std::uint16_t>;

// Each row uses a fresh table, and Heard's result must agree with Ports(0): a message that
// registers yields exactly port 40001, and one that is refused leaves the table empty.
TEST(XapHubTable, HeartbeatsRegisterTheirPort) {
  struct Row {
    const char* name;
    std::string message;
    bool registers;
  };
  std::string crlf;
  // The same heartbeat with every line feed turned into CR LF.
  for (char c : Heartbeat("40001", "60"))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Row rows[] = {
      {"heartbeat", Heartbeat("40001", "60"), true},
      {"crlf heartbeat", crlf, true},
      {"blank line first", "\n" + Heartbeat("40001", "60"), true},
      {"blank lines and white space first", "\r\n\r\n \t" + Heartbeat("40001", "60"), true},
      {"no interval", "xap-hbeat\n{\nport=40001\n}\n", true},
      {"ordinary message", "xap-header\n{\nclass=a.b\nport=40001\n}\n", false},
      {"no port", "xap-hbeat\n{\ninterval=60\n}\n", false},
      {"port zero", Heartbeat("0", "60"), false},
      {"port too big", Heartbeat("70000", "60"), false},
      {"port not a number", Heartbeat("4x", "60"), false},
      {"port in the body only", "xap-hbeat\n{\ninterval=60\n}\nbody\n{\nport=40001\n}\n", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    XapHubTable table;
    EXPECT_EQ(table.Heard(row.message, 0), row.registers);
    EXPECT_EQ(table.Ports(0), row.registers ? Ports{40001} : Ports{});
  }
}

// Times are in milliseconds and a port lives twice its interval: interval 10 heard at 0 is gone at
// 20000 and, heard again at 25000, lives until 45000; interval 60 renewed at 100000 lives until
// 220000. After the renewal 40001 is listed after 40002.
TEST(XapHubTable, RegistrationLivesTwiceItsIntervalAndIsRenewed) {
  XapHubTable table;
  table.Heard(Heartbeat("40001", "10"), 0);
  table.Heard(Heartbeat("40002", "60"), 0);
  EXPECT_EQ(table.Ports(19999), (Ports{40001, 40002}));
  EXPECT_EQ(table.Ports(20000), Ports{40002});
  table.Heard(Heartbeat("40001", "10"), 25000);   // back again
  table.Heard(Heartbeat("40002", "60"), 100000);  // renewed before 120 s
  EXPECT_EQ(table.Ports(44999), (Ports{40002, 40001}));
  EXPECT_EQ(table.Ports(219999), Ports{40002});
  EXPECT_EQ(table.Ports(220000), Ports{});
}

TEST(XapHubTable, TableStaysBounded) {
  XapHubTable table;
  // 1000 distinct ports heard at 0 to 999 ms, all still alive at 1000 with a 60 s interval.
  for (int i = 0; i < 1000; ++i) table.Heard(Heartbeat(std::to_string(30000 + i), "60"), i);
  EXPECT_EQ(table.Size(), XapHubTable::kMaxPorts);
  const Ports ports = table.Ports(1000);
  // The table holds only kMaxPorts of them, and the last one heard, 30999, is the last listed.
  EXPECT_EQ(ports.back(), 30999);
}

}  // namespace
