// The display-client service without its socket: the call datagram, the service log lines and
// the client table, on an in-memory store and a recording datagram sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "udpclients/CallDatagram.h"
#include "udpclients/ClientRegistry.h"
#include "udpclients/ServiceLog.h"

namespace {

using Store = std::map<std::string, std::string>;  // "Section/Key" -> value

// Builds n NUL bytes, the padding the expected datagrams use after each text field.
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// ---------------------------------------------------------------- call datagram

TEST(CallDatagram, LayoutIsFixed) {
  // The expected datagram is an 8-byte head (one leading byte, then seven zeros), a 64-byte name
  // field and a 64-byte number field: 8 + (19 + 45) + (13 + 51) = 136.
  const std::string name = "Smith Jones Company";  // 19
  const std::string number = "(555)123-4567";      // 13
  ASSERT_EQ(name.size(), 19u);
  ASSERT_EQ(number.size(), 13u);
  const std::string expected =
      std::string("\x03", 1) + Zeros(7) + name + Zeros(45) + number + Zeros(51);
  EXPECT_EQ(CallDatagram(name, number), expected);
  EXPECT_EQ(expected.size(), 136u);
}

// Only the exact one-letter texts are replaced, in either case: for the name "p" gives "Private
// Caller" and "O" gives "Unknown Name"; for the number "o" gives "Unknown Number" and "P" gives
// "Private Number". Longer texts go out as given, cut to 64 bytes, with every byte (8-bit or NUL)
// copied unchanged.
TEST(CallDatagram, SpecialValuesAndLengths) {
  struct Row {
    const char* label;
    std::string name, number;
    std::string sentName, sentNumber;
  };
  const std::string s64(64, 'n'), s65(65, 'n'), s300(300, '9');
  const Row rows[] = {
      {"LowerPAndO", "p", "o", "Private Caller", "Unknown Number"},
      {"UpperOAndP", "O", "P", "Unknown Name", "Private Number"},
      {"LongerTextsAreNotSpecial", "Po", "Op", "Po", "Op"},
      {"Empty", "", "", "", ""},
      {"Exactly64", s64, s64, s64, s64},
      {"NameOver64IsCut", s65, "1", s64, "1"},
      {"NumberOver64IsCut", "A", s300, "A", std::string(64, '9')},
      {"EightBitBytesStay", "M\xfcller \xe9", "5\x80", "M\xfcller \xe9", "5\x80"},
      {"ZeroByteInsideIsCopied", std::string("a\0b", 3), "1", std::string("a\0b", 3), "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string d = CallDatagram(row.name, row.number);
    // Every input gives the same fixed size, so the three fields can be checked at offsets 0, 8
    // and 72.
    ASSERT_EQ(d.size(), kCallDatagramSize);
    EXPECT_EQ(d.substr(0, 8), std::string("\x03", 1) + Zeros(7));
    // The sent text is followed by zeros up to 64 bytes; an empty text leaves the whole field
    // zero.
    EXPECT_EQ(d.substr(8, 64), row.sentName + Zeros(64 - row.sentName.size()));
    EXPECT_EQ(d.substr(72, 64), row.sentNumber + Zeros(64 - row.sentNumber.size()));
  }
}

// ---------------------------------------------------------------- service log

struct LogRig {
  // Each (source, message) pair handed to the logEvent hook, in order.
  std::vector<std::pair<std::string, std::string>> events;
  ServiceLog log;
  // events is declared before log, so it already exists when log is built with hooks whose lambdas
  // push into it.
  LogRig() : log(Hooks()) {}
  HostHooks Hooks() {
    HostHooks h;
    h.logEvent = [this](const std::string& t, const std::string& x) { events.emplace_back(t, x); };
    // A fixed local wall-clock time built through mktime (tm_isdst = -1 lets it choose daylight
    // time), so every line starts with the same timestamp the expectations spell out.
    h.now = [] {
      std::tm t{};
      t.tm_year = 2026 - 1900;
      t.tm_mon = 0;
      t.tm_mday = 2;
      t.tm_hour = 15;
      t.tm_min = 4;
      t.tm_sec = 5;
      t.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&t));
    };
    return h;
  }
};

// Level 0 gives Info, 2 Warning, 3 Error, and any other level tried here (7, -1) falls back to
// Info. Each line is time, source and message joined by "~!~" and ended by CRLF, and it also
// reaches logEvent once.
TEST(ServiceLog, LinesCarryTimeSourceAndMessage) {
  struct Row {
    int level;
    const char* source;
  };
  const Row rows[] = {{0, "xapvynCID OrvoServer Info"},
                      {2, "xapvynCID OrvoServer Warning"},
                      {3, "xapvynCID OrvoServer Error"},
                      {7, "xapvynCID OrvoServer Info"},
                      {-1, "xapvynCID OrvoServer Info"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    LogRig rig;
    rig.log.ServerLog("hello", row.level);
    EXPECT_EQ(rig.log.Text(), std::string("1/2/2026 3:04:05 PM~!~") + row.source + "~!~hello\r\n");
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0], (std::pair<std::string, std::string>{row.source, "hello"}));
  }
}

// Level 1 lines go nowhere, neither text nor logEvent, until ServiceDebug is set; after that they
// carry the Debug source.
TEST(ServiceLog, DebugLinesOnlyWhileServiceDebug) {
  LogRig rig;
  rig.log.ServerLog("hidden", 1);
  EXPECT_EQ(rig.log.Text(), "");
  EXPECT_TRUE(rig.events.empty());
  rig.log.ServiceDebug = true;
  rig.log.ServerLog("shown", 1);
  EXPECT_EQ(rig.log.Text(), "1/2/2026 3:04:05 PM~!~xapvynCID Debug~!~shown\r\n");
  ASSERT_EQ(rig.events.size(), 1u);
  EXPECT_EQ(rig.events[0].first, "xapvynCID Debug");
}

// ReportError puts the code and the function name into an Error line; the text after the dash is
// empty here. Lines() gives the lines without their CRLF.
TEST(ServiceLog, ReportErrorText) {
  LogRig rig;
  rig.log.ReportError(10054, "UDPSendCID()");
  ASSERT_EQ(rig.log.Lines().size(), 1u);
  EXPECT_EQ(rig.log.Lines()[0],
            "1/2/2026 3:04:05 PM~!~xapvynCID OrvoServer Error~!~An unexpected error occured in the "
            "UDPSendCID() function/subroutine:  [10054 - ]");
}

// The listener gets every appended piece, including the one written before Clear(); Clear()
// empties only the text.
TEST(ServiceLog, ClearAppendAndListener) {
  LogRig rig;
  std::string seen;
  rig.log.SetListener([&](const std::string& piece) { seen += piece; });
  rig.log.ServerLog("one", 0);
  rig.log.Clear();
  EXPECT_EQ(rig.log.Text(), "");
  // Lines() splits on CRLF, so the two leading pairs give two empty lines before "block".
  rig.log.Append("\r\n\r\nblock\r\n");
  rig.log.ServerLog("two", 0);
  EXPECT_EQ(rig.log.Lines(),
            (std::vector<std::string>{"", "", "block",
                                      "1/2/2026 3:04:05 PM~!~xapvynCID OrvoServer Info~!~two"}));
  EXPECT_NE(seen.find("~!~one\r\n"), std::string::npos);
  // The last piece the listener got is the end of the newest line, CRLF included.
  EXPECT_EQ(seen.substr(seen.size() - 5), "two\r\n");
}

// About a megabyte of lines overflows kMaxText. The log drops whole old lines from the front, so
// the first line left still starts with a timestamp, and it keeps more than half the limit.
// logEvent still saw all 1000 lines.
TEST(ServiceLog, TextStaysBoundedDroppingWholeOldLines) {
  LogRig rig;
  const std::string message(1000, 'x');
  for (int i = 0; i < 1000; ++i) rig.log.ServerLog(std::to_string(i) + message, 0);
  EXPECT_LE(rig.log.Text().size(), ServiceLog::kMaxText);
  EXPECT_GT(rig.log.Text().size(), ServiceLog::kMaxText / 2);
  const std::vector<std::string> lines = rig.log.Lines();
  EXPECT_EQ(lines.front().substr(0, 22), "1/2/2026 3:04:05 PM~!~");
  EXPECT_EQ(lines.back(), "1/2/2026 3:04:05 PM~!~xapvynCID OrvoServer Info~!~999" + message);
  EXPECT_EQ(rig.events.size(), 1000u);
}

// ---------------------------------------------------------------- client table

struct Datagram {
  // One send the registry asked for: address, port and payload.
  std::string address;
  int port;
  std::string bytes;
};

// Deriving from LogRig builds log before registry, which takes it in its constructor. store, sent
// and failFor are also declared before registry, so the lambdas handed to it find them built.
struct Rig : LogRig {
  Store store;
  std::vector<Datagram> sent;
  // An address listed here, or "*" for all, makes the send fail with code 7, the number the error
  // lines show as "[7 - ]".
  std::vector<std::string> failFor;  // addresses whose send fails
  // Returned by every Commit; a nonzero value is reported as a store failure.
  int commitError = 0;
  int commits = 0;
  ClientRegistry registry;

  // The networks of the machine's interfaces, as the service reads them.
  std::vector<std::string> networks{"127.0.0.0/8", "192.168.1.0/24", "192.168.7.0/24", "10.0.0.0/8",
                                    "172.16.0.0/16"};
  // Counts those reads, so tests can check when the registry looks again.
  int networkReads = 0;

  Rig()
      : registry(Store_(), log, [this](const std::string& a, int p, const std::string& b) {
          if (std::find(failFor.begin(), failFor.end(), a) != failFor.end() ||
              std::find(failFor.begin(), failFor.end(), "*") != failFor.end())
            return ClientRegistry::SendResult{false, 7};
          sent.push_back({a, p, b});
          // A default SendResult is a successful send.
          return ClientRegistry::SendResult{};
        }) {
    registry.SetLocalNetworks([this] {
      ++networkReads;
      return networks;
    });
  }

  // A ClientStore over the map, keyed "Section/Key". Get returns the given default for a missing
  // key, Save writes at once, and Commit only counts the call and reports commitError.
  ClientStore Store_() {
    ClientStore s;
    s.Get = [this](const std::string& sec, const std::string& key, const std::string& def) {
      auto it = store.find(sec + "/" + key);
      return it == store.end() ? def : it->second;
    };
    s.Save = [this](const std::string& sec, const std::string& key, const std::string& value) {
      store[sec + "/" + key] = value;
    };
    s.Commit = [this] {
      ++commits;
      return commitError;
    };
    return s;
  }
  // Builds the request datagram: the request byte, then any extra bytes.
  void Request(char first, const std::string& sender, const std::string& rest = "") {
    registry.HandleRequest(std::string(1, first) + rest, sender);
  }
  // The port is stored before PrepareService, which reads it and also empties the client table, so
  // Start must come before the subscriptions a test relies on. Sends happen only once the service
  // is active.
  void Start(int remotePort = 4550) {
    store["Options/RemotePort"] = std::to_string(remotePort);
    ASSERT_TRUE(registry.PrepareService().ok);
    registry.SetServiceActive(true);
  }
};

// Without Start no port options are written: the first subscribe stores only the count and slot 1.
TEST(ClientRegistry, FirstSubscribeTakesSlotOne) {
  Rig rig;
  rig.Request('\x01', "192.168.1.20");
  EXPECT_EQ(rig.store, (Store{{"Clients/ClientMax", "1"}, {"Clients/1", "192.168.1.20"}}));
}

// A second subscribe from an address already in the table writes nothing.
TEST(ClientRegistry, SubscribingTwiceChangesNothing) {
  Rig rig;
  rig.Request('\x01', "192.168.1.20");
  const Store before = rig.store;
  rig.Request('\x01', "192.168.1.20");
  EXPECT_EQ(rig.store, before);
}

// Unsubscribe keeps the slot but marks it with a leading '-'. A later subscribe from the same
// address clears the mark in that same slot, so ClientMax stays 2 and the bytes after the request
// byte are ignored.
TEST(ClientRegistry, UnsubscribeMarksAndSubscribeRestoresTheSameSlot) {
  Rig rig;
  rig.Request('\x01', "192.168.1.20");
  rig.Request('\x01', "192.168.1.21");
  rig.Request('\x02', "192.168.1.20");
  EXPECT_EQ(rig.registry.Slots(), (std::vector<std::string>{"-192.168.1.20", "192.168.1.21"}));
  rig.Request('\x01', "192.168.1.20", "trailing bytes");
  EXPECT_EQ(rig.registry.Slots(), (std::vector<std::string>{"192.168.1.20", "192.168.1.21"}));
  EXPECT_EQ(rig.store["Clients/ClientMax"], "2");
}

// Each row leaves the store unchanged: an unsubscribe from an address not in the table, an unknown
// request byte, an empty datagram, an empty sender, and a sender already written in the marked
// form.
TEST(ClientRegistry, RequestsThatChangeNothing) {
  struct Row {
    const char* name;
    std::string data;
    std::string sender;
  };
  const Row rows[] = {
      {"UnsubscribeUnknownAddress", "\x02", "10.0.0.9"},
      {"UnknownByte", "\x03", "192.168.1.20"},
      {"Empty", "", "192.168.1.20"},
      {"EmptySender", "\x01", ""},
      {"DashedSender", "\x02", "-192.168.1.20"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.Request('\x01', "192.168.1.20");
    const Store before = rig.store;
    rig.registry.HandleRequest(row.data, row.sender);
    EXPECT_EQ(rig.store, before);
  }
}

// A debug line needs both ServiceDebug and a stored Debug option of exactly "True", "true" or "1";
// "False", "yes" or no option count as off. An empty sender is never logged. The expected texts
// keep the spelling the registry writes.
TEST(ClientRegistry, DebugLinesNameTheRequest) {
  struct Row {
    std::string data;
    std::string sender;
    const char* line;  // nullptr: none
  };
  const Row rows[] = {
      {"\x01", "192.168.1.20", "CID Client Subcribe Request from 192.168.1.20"},
      {"\x02", "192.168.1.20", "CID Client Unsubcribe Request from 192.168.1.20"},
      {"\x7f", "192.168.1.20", "Unknown data received from 192.168.1.20"},
      {"", "192.168.1.20", "Empty Message Received from 192.168.1.20"},
      {"\x01", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line ? row.line : "silent");
    for (const char* debug : {"True", "true", "1", "False", "yes", ""}) {
      Rig rig;
      rig.log.ServiceDebug = true;
      if (*debug) rig.store["Options/Debug"] = debug;
      rig.registry.HandleRequest(row.data, row.sender);
      const bool on =
          std::string(debug) == "True" || std::string(debug) == "true" || std::string(debug) == "1";
      if (row.line && on) {
        ASSERT_EQ(rig.log.Lines().size(), 1u) << debug;
        EXPECT_EQ(rig.log.Lines()[0],
                  std::string("1/2/2026 3:04:05 PM~!~xapvynCID Debug~!~") + row.line);
      } else {
        EXPECT_EQ(rig.log.Text(), "") << debug;
      }
    }
  }
  // The stored option alone shows nothing while ServiceDebug is off.
  Rig rig;
  // Here the option is on but ServiceDebug is not, so nothing is written.
  rig.store["Options/Debug"] = "True";
  rig.Request('\x01', "192.168.1.20");
  EXPECT_EQ(rig.log.Text(), "");
}

// Of three subscribers the unsubscribed middle one is skipped; the other two each get one
// datagram, in slot order, on the remote port given to Start. The log is cleared first, so only
// the per-send debug lines remain.
TEST(ClientRegistry, EachActiveClientGetsExactlyOneDatagramPerCall) {
  Rig rig;
  rig.Start(45501);
  rig.log.ServiceDebug = true;
  rig.Request('\x01', "192.168.1.20");
  rig.Request('\x01', "192.168.1.21");
  rig.Request('\x01', "192.168.1.22");
  rig.Request('\x02', "192.168.1.21");
  rig.log.Clear();
  rig.registry.SendTestCall("Smith", "(555)123-4567");
  ASSERT_EQ(rig.sent.size(), 2u);
  EXPECT_EQ(rig.sent[0].address, "192.168.1.20");
  EXPECT_EQ(rig.sent[1].address, "192.168.1.22");
  for (const Datagram& d : rig.sent) {
    EXPECT_EQ(d.port, 45501);
    EXPECT_EQ(d.bytes, CallDatagram("Smith", "(555)123-4567"));
  }
  const std::vector<std::string> lines = rig.log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("~!~xapvynCID Debug~!~Sent CID Message to host 192.168.1.20"),
            std::string::npos);
  EXPECT_NE(lines[1].find("~!~xapvynCID Debug~!~Sent CID Message to host 192.168.1.22"),
            std::string::npos);
}

// A subscribed client gets nothing until Start has made the service active.
TEST(ClientRegistry, NothingIsSentWhileInactive) {
  Rig rig;
  rig.Request('\x01', "192.168.1.20");
  rig.registry.SendTestCall("Smith", "1");
  EXPECT_TRUE(rig.sent.empty());
}

// UDPSendCID sends only to an address matching an active slot exactly: the unsubscribed client,
// its marked form, an empty name and an address never subscribed all get nothing. "p" and "o" come
// out as the special texts.
TEST(ClientRegistry, UdpSendCidSendsOnlyToAnActiveSlot) {
  Rig rig;
  rig.Start();
  rig.Request('\x01', "192.168.1.20");
  rig.Request('\x01', "192.168.1.21");
  rig.Request('\x02', "192.168.1.21");
  for (const char* client : {"192.168.1.21", "-192.168.1.21", "", "10.0.0.1"})
    rig.registry.UDPSendCID("p", "o", client);
  EXPECT_TRUE(rig.sent.empty());
  rig.registry.UDPSendCID("p", "o", "192.168.1.20");
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].bytes.substr(8, 14), "Private Caller");
  EXPECT_EQ(rig.sent[0].bytes.substr(72, 14), "Unknown Number");
}

// The failing first client yields one Error line with its send code; the loop goes on to the next
// client, and the service stays active.
TEST(ClientRegistry, FailedSendIsReportedAndTheNextClientStillGetsTheCall) {
  Rig rig;
  rig.Start();
  rig.Request('\x01', "192.168.1.20");
  rig.Request('\x01', "192.168.1.21");
  rig.failFor = {"192.168.1.20"};
  rig.log.Clear();
  rig.registry.SendTestCall("Smith", "1");
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].address, "192.168.1.21");
  ASSERT_EQ(rig.log.Lines().size(), 1u);
  EXPECT_NE(
      rig.log.Lines()[0].find("~!~xapvynCID OrvoServer Error~!~An unexpected error occured in "
                              "the UDPSendCID() function/subroutine:  [7 - ]"),
      std::string::npos);
  EXPECT_TRUE(rig.registry.ServiceActive());
}

// With no stored ports both default to 4550 and are saved. Each old slot is blanked and ClientMax
// set to 0, with two Info lines. An earlier subscriber then gets no call.
TEST(ClientRegistry, PrepareServiceEmptiesTheTableAndFixesThePorts) {
  Rig rig;
  rig.Request('\x01', "192.168.1.20");
  rig.Request('\x01', "192.168.1.21");
  rig.Request('\x02', "192.168.1.21");
  const ClientRegistry::Ports ports = rig.registry.PrepareService();
  ASSERT_TRUE(ports.ok);
  EXPECT_EQ(ports.LocalPort, 4550);
  EXPECT_EQ(ports.RemotePort, 4550);
  EXPECT_EQ(rig.store, (Store{{"Clients/ClientMax", "0"},
                              {"Clients/1", ""},
                              {"Clients/2", ""},
                              {"Options/LocalPort", "4550"},
                              {"Options/RemotePort", "4550"}}));
  const std::vector<std::string> lines = rig.log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(
      lines[0].find("~!~xapvynCID OrvoServer Info~!~xapvynCID - Clearing CID Client Database..."),
      std::string::npos);
  EXPECT_NE(lines[1].find("~!~xapvynCID - Initializing I/O... (LocalPort=4550, RemotePort=4550)"),
            std::string::npos);
  // A display that subscribed before must subscribe again.
  rig.registry.SetServiceActive(true);
  rig.registry.SendTestCall("Smith", "1");
  EXPECT_TRUE(rig.sent.empty());
}

// A port may have surrounding spaces and must lie in 0 to 65535. Letters, 65536, a negative, an
// empty text or trailing characters fail with a description. The stored LocalPort text is left as
// written in every case.
TEST(ClientRegistry, PortValues) {
  struct Row {
    const char* local;
    const char* remote;
    bool ok;
    int localPort, remotePort;
  };
  const Row rows[] = {
      {"4551", "4552", true, 4551, 4552}, {" 4551 ", "4552", true, 4551, 4552},
      {"0", "65535", true, 0, 65535},     {"abc", "4550", false, 0, 0},
      {"4550", "65536", false, 0, 0},     {"-1", "4550", false, 0, 0},
      {"", "4550", false, 0, 0},          {"4550x", "4550", false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.local) + "/" + row.remote);
    Rig rig;
    rig.store["Options/LocalPort"] = row.local;
    rig.store["Options/RemotePort"] = row.remote;
    const ClientRegistry::Ports p = rig.registry.PrepareService();
    EXPECT_EQ(p.ok, row.ok);
    if (row.ok) {
      EXPECT_EQ(p.LocalPort, row.localPort);
      EXPECT_EQ(p.RemotePort, row.remotePort);
    } else {
      EXPECT_FALSE(p.description.empty());
    }
    EXPECT_EQ(rig.store["Options/LocalPort"], row.local);
  }
}

TEST(ClientRegistry, FullTableRefusesNewcomersAndKeepsItsClients) {
  Rig rig;
  std::int64_t now = 0;
  rig.registry.SetClock([&] { return now; });
  rig.Start();
  rig.log.Clear();
  auto address = [](int i) {
    return "10." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ".1";
  };
  for (int i = 0; i < ClientRegistry::kMaxClients; ++i, now += 10) rig.Request('\x01', address(i));
  EXPECT_TRUE(rig.log.Lines().empty());
  const std::vector<std::string> full = rig.registry.Slots();
  // Newcomers, however many and however long the clients have been silent, are refused.
  now += 3600000;
  // An hour of silence does not free a slot: all 300 newcomers are refused. Only the first refusal
  // is logged; the rest within the minute are counted.
  for (int i = 0; i < 300; ++i, now += 10)
    rig.Request('\x01', "172.16." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
  EXPECT_EQ(rig.registry.Slots(), full);
  std::vector<std::string> lines = rig.log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("~!~xapvynCID OrvoServer Warning~!~CID Client Database full (256 "
                          "clients): subscribe from 172.16.0.1 refused"),
            std::string::npos)
      << lines[0];
  // A client's own slot is still its own: it leaves and comes back.
  rig.Request('\x02', address(5));
  // This refusal happens while address(5)'s slot is marked, so it is the full table and not the
  // network that stops it; the marked slot is kept for its owner.
  rig.Request('\x01', "192.168.7.8");
  rig.Request('\x01', address(5));
  EXPECT_EQ(rig.registry.Slots(), full);
  // A minute after the line, the next refusal tells how many there were since.
  now += 60000;
  rig.Request('\x01', "192.168.7.9");
  lines = rig.log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("subscribe from 192.168.7.9 refused (301 refused since the last line)"),
            std::string::npos)
      << lines[1];
  // Every one of the kMaxClients slots is active again, so each gets the call.
  rig.registry.SendTestCall("A", "1");
  EXPECT_EQ(rig.sent.size(), static_cast<std::size_t>(ClientRegistry::kMaxClients));
}

// The 20 requests come at the same instant. Only the first five change the table (sub, unsub, sub,
// unsub, sub); the rest are dropped with one "Too many requests" line for the whole burst.
TEST(ClientRegistry, EachAddressChangesTheTableOnlyAtALimitedRate) {
  Rig rig;
  std::int64_t now = 0;
  rig.registry.SetClock([&] { return now; });
  rig.Start();
  rig.log.Clear();
  // A burst of changes goes through, then the address waits for its rate.
  for (int i = 0; i < 20; ++i) rig.Request(i % 2 ? '\x02' : '\x01', "192.168.1.20");
  EXPECT_EQ(rig.store["Clients/1"], "192.168.1.20");  // 5 changes: sub, unsub, sub, unsub, sub
  ASSERT_EQ(rig.log.Lines().size(), 1u);
  EXPECT_NE(rig.log.Lines()[0].find("Too many requests from 192.168.1.20"), std::string::npos);
  // Another address is not held back by it.
  rig.Request('\x01', "192.168.1.21");
  EXPECT_EQ(rig.store["Clients/2"], "192.168.1.21");
  // After 1000 ms one more change (the unsubscribe) goes through, but the next is held again, and
  // no second warning line is written.
  now += 1000;
  rig.Request('\x02', "192.168.1.20");
  EXPECT_EQ(rig.store["Clients/1"], "-192.168.1.20");
  rig.Request('\x01', "192.168.1.20");
  EXPECT_EQ(rig.store["Clients/1"], "-192.168.1.20");
  EXPECT_EQ(rig.log.Lines().size(), 1u);
}

// Save writes each change at once, but Commit runs only in CommitPending, once for all changes so
// far. It returns false when nothing is pending, and a request that changes nothing leaves nothing
// pending.
TEST(ClientRegistry, ChangesAreCommittedOnceWhenAsked) {
  Rig rig;
  rig.Start();
  const int before = rig.commits;
  rig.Request('\x01', "192.168.1.20");
  rig.Request('\x01', "192.168.1.21");
  EXPECT_TRUE(rig.registry.HasPendingChanges());
  EXPECT_EQ(rig.commits, before);
  EXPECT_TRUE(rig.registry.CommitPending());
  EXPECT_EQ(rig.commits, before + 1);
  EXPECT_FALSE(rig.registry.CommitPending());
  // Already subscribed, so nothing is written and nothing waits for a commit.
  rig.Request('\x01', "192.168.1.21");  // no change
  EXPECT_FALSE(rig.registry.CommitPending());
  EXPECT_EQ(rig.commits, before + 1);
}

// An empty list means the machine's networks; listed networks add to them. A broadcast address, of
// a listed network or of a machine network inside a wider list, is still refused. Entries are
// comma separated, a bare address is one host, and each bad entry is left out with a warning line;
// a list of only bad entries admits nobody.
TEST(ClientRegistry, AllowedNetworksLimitWhoMaySubscribe) {
  struct Row {
    const char* name;
    const char* list;
    const char* address;
    bool accepted;
    std::size_t warnings;
  };
  const Row rows[] = {
      {"no list: the machine's networks", "", "192.168.1.20", true, 0},
      {"no list: outside the machine's networks", "", "192.168.2.5", false, 0},
      {"listed beyond the machine's networks", "192.168.2.0/24", "192.168.2.5", true, 0},
      {"a listed network's broadcast address", "192.168.2.0/25", "192.168.2.127", false, 0},
      {"the machine's broadcast inside a wider list", "192.168.0.0/16", "192.168.1.255", false, 0},
      {"inside first", "127.0.0.0/8, 192.168.1.0/24", "127.0.0.1", true, 0},
      {"inside second", "127.0.0.0/8, 192.168.1.0/24", "192.168.1.20", true, 0},
      {"outside", "127.0.0.0/8, 192.168.1.0/24", "192.168.2.20", false, 0},
      {"single host", "192.168.1.20", "192.168.1.20", true, 0},
      {"single host other", "192.168.1.20", "192.168.1.21", false, 0},
      {"bad entry left out", "nonsense, 10.0.0.0/8", "10.1.2.3", true, 1},
      {"only bad entries let nobody in", "10.0.0.0/33", "10.1.2.3", false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    // The list is stored and the log cleared before Start, so the warnings counted are the ones
    // Start writes.
    rig.store["Options/AllowedNetworks"] = row.list;
    rig.log.Clear();
    rig.Start();
    std::size_t warnings = 0;
    for (const std::string& line : rig.log.Lines())
      if (line.find("AllowedNetworks") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, row.warnings);
    rig.Request('\x01', row.address);
    EXPECT_EQ(rig.registry.ClientMax(), row.accepted ? 1 : 0);
  }
}

// A count that is not a non-negative number reads as an empty table, and the first subscribe takes
// slot 1.
TEST(ClientRegistry, UnreadableCountIsAnEmptyTable) {
  for (const char* count : {"abc", "-3", ""}) {
    SCOPED_TRACE(count);
    Rig rig;
    rig.store["Clients/ClientMax"] = count;
    EXPECT_EQ(rig.registry.ClientMax(), 0);
    rig.Request('\x01', "192.168.1.20");
    EXPECT_EQ(rig.store["Clients/ClientMax"], "1");
    EXPECT_EQ(rig.store["Clients/1"], "192.168.1.20");
  }
}

// A failing commit is reported as an Error line carrying the store's code (here 1) and naming the
// receive function.
TEST(ClientRegistry, StoreFailureIsReportedForTheRequest) {
  Rig rig;
  rig.commitError = 1;
  rig.Request('\x01', "192.168.1.20");
  rig.registry.CommitPending();
  ASSERT_EQ(rig.log.Lines().size(), 1u);
  EXPECT_NE(rig.log.Lines()[0].find("An unexpected error occured in the Winsock Receive() "
                                    "function/subroutine:  [1 - ]"),
            std::string::npos);
}

// SaveDebug stores "True" or "False"; with no stored option StoredDebug is false.
TEST(ClientRegistry, DebugOptionRoundTrip) {
  Rig rig;
  EXPECT_FALSE(rig.registry.StoredDebug());
  rig.registry.SaveDebug(true);
  EXPECT_EQ(rig.store["Options/Debug"], "True");
  EXPECT_TRUE(rig.registry.StoredDebug());
  rig.registry.SaveDebug(false);
  EXPECT_EQ(rig.store["Options/Debug"], "False");
}

}  // namespace

// Counted from after Start: 1000 alternating requests from one address cause at most one commit.
TEST(ClientRegistry, RequestFloodDoesNotCommitTheStorePerRequest) {
  Rig rig;
  rig.Start();
  const int before = rig.commits;
  for (int i = 0; i < 1000; ++i) rig.Request(i % 2 ? '\x02' : '\x01', "192.168.1.20");
  EXPECT_LE(rig.commits - before, 1);
}

TEST(ClientRegistry, OnlyHostsOfTheMachinesNetworksBecomeClients) {
  struct Row {
    const char* name;
    const char* network;  // the machine's network besides loopback
    const char* address;
    bool accepted;
  };
  const Row rows[] = {
      {"loopback host", "", "127.0.0.1", true},
      {"other loopback host", "", "127.0.0.77", true},
      {"loopback broadcast", "", "127.255.255.255", false},
      {"loopback network", "", "127.0.0.0", false},
      {"/24 host", "192.168.1.0/24", "192.168.1.20", true},
      {"/24 broadcast", "192.168.1.0/24", "192.168.1.255", false},
      {"/24 network", "192.168.1.0/24", "192.168.1.0", false},
      {"/25 host", "198.51.100.0/25", "198.51.100.126", true},
      {"/25 broadcast", "198.51.100.0/25", "198.51.100.127", false},
      {"/25 network", "198.51.100.0/25", "198.51.100.0", false},
      {"beyond the /25", "198.51.100.0/25", "198.51.100.128", false},
      {"/16 host ending in 255", "10.0.0.0/16", "10.0.1.255", true},
      {"/16 host ending in 0", "10.0.0.0/16", "10.0.2.0", true},
      {"/16 broadcast", "10.0.0.0/16", "10.0.255.255", false},
      {"/30 broadcast", "192.0.2.4/30", "192.0.2.7", false},
      {"/31 host", "192.0.2.0/31", "192.0.2.1", true},
      {"/32 host", "192.0.2.9/32", "192.0.2.9", true},
      {"not a network of the machine", "192.168.1.0/24", "192.168.2.20", false},
      {"limited broadcast", "0.0.0.0/0", "255.255.255.255", false},
      {"multicast", "0.0.0.0/0", "224.0.0.1", false},
      {"multicast top", "0.0.0.0/0", "239.255.255.250", false},
      {"reserved", "0.0.0.0/0", "240.0.0.1", false},
      {"zero", "0.0.0.0/0", "0.0.0.0", false},
      {"zero network", "0.0.0.0/0", "0.1.2.3", false},
      {"not an address", "", "display.local", false},
      {"ipv6", "", "::1", false},
      {"octet out of range", "192.168.1.0/24", "192.168.1.300", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    // The machine's networks are replaced before Start.
    rig.networks = {"127.0.0.0/8"};
    if (*row.network) rig.networks.push_back(row.network);
    rig.Start();
    rig.Request('\x01', row.address);
    EXPECT_EQ(rig.registry.ClientMax(), row.accepted ? 1 : 0);
    rig.registry.SendTestCall("A", "1");
    EXPECT_EQ(rig.sent.size(), row.accepted ? 1u : 0u);
  }
}

TEST(ClientRegistry, NetworksAreReadAgainForAnUnknownSenderAtMostOnceASecond) {
  Rig rig;
  std::int64_t now = 0;
  rig.registry.SetClock([&] { return now; });
  rig.Start();
  const int reads = rig.networkReads;
  rig.networks.push_back("198.51.100.0/24");  // an interface came up
  // The new network is not yet known: at the instant of Start neither unknown sender makes a read,
  // so both are refused.
  rig.Request('\x01', "198.51.100.5");
  rig.Request('\x01', "198.51.100.6");
  EXPECT_EQ(rig.registry.ClientMax(), 0);
  EXPECT_EQ(rig.networkReads, reads);
  // A second later one unknown sender causes one read, finds the new network and is accepted; a
  // sender already inside a known network causes no read.
  now += 1000;
  rig.Request('\x01', "198.51.100.5");
  EXPECT_EQ(rig.registry.Slots(), std::vector<std::string>{"198.51.100.5"});
  EXPECT_EQ(rig.networkReads, reads + 1);
  rig.Request('\x01', "192.168.1.20");  // known: no read
  EXPECT_EQ(rig.networkReads, reads + 1);
}

// 200 clients fail on every one of 20 calls, 4000 failures, one second apart. The first is logged
// at once; the rest only raise a count.
TEST(ClientRegistry, FailedSendsAreCountedInOneLineAMinute) {
  Rig rig;
  std::int64_t now = 0;
  rig.registry.SetClock([&] { return now; });
  rig.Start();
  for (int i = 1; i <= 200; ++i) rig.Request('\x01', "10.0." + std::to_string(i) + ".1");
  rig.failFor = {"*"};
  rig.log.Clear();
  // Each call reaches all 200 clients, so the last failing address in a call is 10.0.200.1.
  for (int call = 0; call < 20; ++call, now += 1000) rig.registry.SendTestCall("Smith", "1");
  std::vector<std::string> lines = rig.log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("~!~xapvynCID OrvoServer Error~!~An unexpected error occured in the "
                          "UDPSendCID() function/subroutine:  [7 - ]"),
            std::string::npos)
      << lines[0];
  // Nothing new within the minute; the count when it is over.
  rig.registry.ReportCountedLines();
  EXPECT_EQ(rig.log.Lines().size(), 1u);
  // Once a minute has passed since the first line, ReportCountedLines writes the 3999 counted
  // failures and the last address, and the service stays active.
  now = 60000;
  rig.registry.ReportCountedLines();
  lines = rig.log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("An unexpected error occured in the UDPSendCID() function/subroutine:  "
                          "[7 - ] (3999 failed sends since the last line, the last to 10.0.200.1)"),
            std::string::npos)
      << lines[1];
  EXPECT_TRUE(rig.registry.ServiceActive());
}
