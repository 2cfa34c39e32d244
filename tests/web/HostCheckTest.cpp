// Host headers a loopback listener without a password answers, and near misses.
#include <gtest/gtest.h>

#include "web/HostCheck.h"

namespace {

// Checks HostHeaderName and HostHeaderAllowed together, row by row, against a fixed list of the
// machine's own names. Each row gives the name a header should reduce to: lower case, with its
// port, brackets and trailing dot removed, or empty when the header is malformed. Each row also
// says whether the header passes. Loopback names and addresses and whole listed names pass; a
// listed or loopback name that only begins a longer name does not, nor does an address one off
// from a listed one.
TEST(HostCheck, NamesTable) {
  const std::vector<std::string> names = {"desk", "desk.home.arpa", "192.168.1.20", "fe80::1"};
  struct Case {
    const char* header;
    const char* name;
    bool allowed;
  };
  const Case cases[] = {
      {"localhost", "localhost", true},
      {"LocalHost:8080", "localhost", true},
      {"localhost.", "localhost", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.1.2.3:80", "127.1.2.3", true},
      {"[::1]", "::1", true},
      {"[::1]:8080", "::1", true},
      {"DESK:8080", "desk", true},
      {"desk.home.arpa.", "desk.home.arpa", true},
      {"192.168.1.20:8080", "192.168.1.20", true},
      {"[FE80::1]:80", "fe80::1", true},
      {"evil.example", "evil.example", false},
      {"localhost.evil.example", "localhost.evil.example", false},
      {"127.0.0.1.evil.example", "127.0.0.1.evil.example", false},
      {"desk.evil.example", "desk.evil.example", false},
      {"192.168.1.21", "192.168.1.21", false},
      {"", "", false},
      {":8080", "", false},
      {"localhost:http", "", false},
      {"localhost:8080:1", "", false},
      {"[::1", "", false},
      {"[::1]x", "", false},
      {"[::1%eth0]", "", false},
      {"user@localhost", "", false},
      {"local host", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The name is checked even for refused rows, so a refusal can be told apart from a header that
    // failed to parse.
    EXPECT_EQ(web::HostHeaderName(c.header), c.name);
    EXPECT_EQ(web::HostHeaderAllowed(c.header, names), c.allowed);
  }
}

}  // namespace
