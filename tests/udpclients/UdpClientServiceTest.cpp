// The display-client service on real loopback sockets and the real per-user store: a test
// display subscribes to the service port and catches the call datagrams on RemotePort.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "udpclients/CallDatagram.h"
#include "udpclients/UdpClientService.h"

namespace {

// The per-user store of this test process lives in a private folder; set before any QSettings.
class ConfigHome : public ::testing::Environment {
 public:
  // This runs once before any test, so every QSettings opened by organization and application name
  // resolves inside the temporary folder.
  void SetUp() override {
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", dir_->path().toLocal8Bit());
  }
  void TearDown() override { dir_.reset(); }
  // This is the path where QSettings keeps the native store for organization and application
  // "xapvynCID" under XDG_CONFIG_HOME, so tests can read the store file as plain text.
  static std::string StoreFile() {
    return qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/xapvynCID/xapvynCID.conf";
  }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};
// Registering the environment from a namespace-scope initializer lets gtest take ownership of it
// and run it without a custom main.
[[maybe_unused]] ::testing::Environment* const kConfigHome =
    ::testing::AddGlobalTestEnvironment(new ConfigHome);

// Binding to port 0 makes the system choose a free port, and the socket closes on return, so the
// port is handed back unbound for the service to claim.
quint16 FreeUdpPort() {
  QUdpSocket s;
  s.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress);
  return s.localPort();
}

std::string ReadFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // A missing or unreadable file reads as an empty string, so any search in it fails instead of
  // throwing.
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A datagram whose first byte is 1 is a subscribe request and one whose first byte is 2 is an
// unsubscribe; the test at 184 shows that trailing bytes are ignored.
const std::string kSubscribe("\x01", 1);
const std::string kUnsubscribe("\x02", 1);

class UdpClientServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings s(QStringLiteral("xapvynCID"), QStringLiteral("xapvynCID"));
    // Clearing the store keeps any table or option left by an earlier test from leaking into this
    // one.
    s.clear();
    localPort = FreeUdpPort();
    ASSERT_NE(localPort, 0);
    ASSERT_TRUE(display.Bound());
    s.setValue("Options/LocalPort", QString::number(localPort));
    s.setValue("Options/RemotePort", QString::number(display.Port()));
    // sync writes the file to disk before the service opens its own QSettings on it.
    s.sync();
  }

  // The hooks record every error and event for later checks; an empty storeFile makes the service
  // use the per-user store.
  std::unique_ptr<UdpClientService> MakeService(const std::string& storeFile = {}) {
    HostHooks h;
    h.logEvent = [this](const std::string& t, const std::string& x) { events.emplace_back(t, x); };
    h.setError = [this](int l, const std::string& d) { errors.emplace_back(l, d); };
    return std::make_unique<UdpClientService>(h, storeFile);
  }

  // Sends a request from 127.0.0.1 and waits until the table shows its effect.
  static bool Request(UdpClientService& service, const std::string& data,
                      const std::vector<std::string>& slotsAfter) {
    SendUdp(service.BoundPort(), data);
    // Waiting on the table, not on a fixed pause, means the next step always sees this request
    // handled.
    return WaitFor([&] { return service.ClientSlots() == slotsAfter; });
  }

  quint16 localPort = 0;
  UdpCollector display;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::pair<int, std::string>> errors;
};

TEST_F(UdpClientServiceTest, SubscribedDisplayGetsOneExactDatagramPerCall) {
  auto service = MakeService();
  service->InitIO();
  ASSERT_TRUE(service->ServiceActive());
  EXPECT_EQ(service->BoundPort(), localPort);
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));

  service->SendTestCall("Smith Jones Company", "(555)123-4567");
  service->SendTestCall("p", "O");
  ASSERT_TRUE(display.WaitCount(2));
  // The layout is byte 3, seven zero bytes, the name padded to 64 bytes and the number padded to
  // 64 bytes, 136 bytes in all: 19 name characters plus 45 zeros and 13 number characters plus 51
  // zeros make 64 each.
  const std::string first = std::string("\x03", 1) + std::string(7, '\0') + "Smith Jones Company" +
                            std::string(45, '\0') + "(555)123-4567" + std::string(51, '\0');
  EXPECT_EQ(display.messages[0], first);
  // A name of "p" goes out as "Private Caller" (14 + 50 = 64) and a number of "O" as "Unknown
  // Number" (14 + 50 = 64).
  const std::string second = std::string("\x03", 1) + std::string(7, '\0') + "Private Caller" +
                             std::string(50, '\0') + "Unknown Number" + std::string(50, '\0');
  EXPECT_EQ(display.messages[1], second);

  // A third call arrives next: nothing was sent twice in between.
  service->SendTestCall(std::string(100, 'N'), std::string(70, '5'));
  ASSERT_TRUE(display.WaitCount(3));
  ASSERT_EQ(display.messages.size(), 3u);
  // Fields longer than 64 characters are cut to 64, so 100 letters and 70 digits still give a
  // 136-byte datagram.
  EXPECT_EQ(display.messages[2], CallDatagram(std::string(64, 'N'), std::string(64, '5')));
  EXPECT_EQ(display.messages[2].size(), 136u);
}

TEST_F(UdpClientServiceTest, UnsubscribeStopsAndSubscribeResumes) {
  auto service = MakeService();
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  service->SendTestCall("One", "1");
  ASSERT_TRUE(display.WaitCount(1));

  // An unsubscribed address keeps its slot, marked with a leading '-', so the call "Two" reaches
  // nobody.
  ASSERT_TRUE(Request(*service, kUnsubscribe, {"-127.0.0.1"}));
  service->SendTestCall("Two", "2");
  // The subscribe reuses the marked slot instead of adding a second one.
  ASSERT_TRUE(Request(*service, kSubscribe + "extra", {"127.0.0.1"}));
  service->SendTestCall("Three", "3");
  ASSERT_TRUE(display.WaitCount(2));
  ASSERT_EQ(display.messages.size(), 2u);
  EXPECT_EQ(display.messages[0], CallDatagram("One", "1"));
  EXPECT_EQ(display.messages[1], CallDatagram("Three", "3"));
}

TEST_F(UdpClientServiceTest, RestartForgetsSubscribers) {
  auto service = MakeService();
  // A 10 ms commit interval lets the table reach the file quickly instead of after the usual
  // delay.
  service->SetCommitInterval(10);
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  // The table is in the store file, as text, once the change is committed.
  EXPECT_TRUE(WaitFor(
      [] { return ReadFile(ConfigHome::StoreFile()).find("1=127.0.0.1") != std::string::npos; }));
  const std::string stored = ReadFile(ConfigHome::StoreFile());
  EXPECT_NE(stored.find("[Clients]"), std::string::npos);
  EXPECT_NE(stored.find("1=127.0.0.1"), std::string::npos);
  EXPECT_NE(stored.find("ClientMax=1"), std::string::npos);
  EXPECT_NE(stored.find("LocalPort=" + std::to_string(localPort)), std::string::npos);
  service.reset();

  auto restarted = MakeService();
  restarted->InitIO();
  ASSERT_TRUE(restarted->ServiceActive());
  // The new service starts with an empty table and writes ClientMax=0, so the call "Lost" goes to
  // nobody and the display's first datagram is "Again".
  EXPECT_TRUE(restarted->ClientSlots().empty());
  EXPECT_NE(ReadFile(ConfigHome::StoreFile()).find("ClientMax=0"), std::string::npos);
  restarted->SendTestCall("Lost", "1");
  ASSERT_TRUE(Request(*restarted, kSubscribe, {"127.0.0.1"}));
  restarted->SendTestCall("Again", "2");
  ASSERT_TRUE(display.WaitCount(1));
  EXPECT_EQ(display.messages[0], CallDatagram("Again", "2"));
}

TEST_F(UdpClientServiceTest, RepeatedSubscribesKeepOneSlot) {
  auto service = MakeService();
  service->InitIO();
  for (int i = 0; i < 100; ++i) SendUdp(localPort, kSubscribe);
  ASSERT_TRUE(Request(*service, kUnsubscribe, {"-127.0.0.1"}));
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  service->SendTestCall("Once", "1");
  service->SendTestCall("Twice", "2");
  ASSERT_TRUE(display.WaitCount(2));
  EXPECT_EQ(display.messages[0], CallDatagram("Once", "1"));
  EXPECT_EQ(display.messages[1], CallDatagram("Twice", "2"));
}

TEST_F(UdpClientServiceTest, PortInUseLeavesTheServiceInactiveAndQuiet) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress(QHostAddress::AnyIPv4), localPort,
                          QAbstractSocket::DontShareAddress));
  auto service = MakeService();
  service->InitIO();
  EXPECT_FALSE(service->ServiceActive());
  EXPECT_EQ(service->BoundPort(), 0);
  // A port that is held elsewhere is not reported through setError, unlike a port that is not a
  // number.
  EXPECT_TRUE(errors.empty());
  // Only the two start-up lines; the failed bind adds none.
  EXPECT_EQ(service->Log().Lines().size(), 2u);
  service->SendTestCall("Nobody", "1");
  EXPECT_TRUE(service->ClientSlots().empty());
}

TEST_F(UdpClientServiceTest, PortThatIsNoNumberIsReportedAsInitUdp) {
  {
    QSettings s(QStringLiteral("xapvynCID"), QStringLiteral("xapvynCID"));
    s.setValue("Options/LocalPort", "45x");
    s.sync();
  }
  auto service = MakeService();
  service->InitIO();
  EXPECT_FALSE(service->ServiceActive());
  ASSERT_EQ(errors.size(), 1u);
  // The error text names the bad value, and the last event is tagged InitUDP.
  EXPECT_NE(errors[0].second.find("45x"), std::string::npos);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"xapvynCID", "InitUDP"}));
}

TEST_F(UdpClientServiceTest, DebugLinesForRequestsAndSends) {
  auto service = MakeService();
  service->SaveDebug(true);
  service->SetServiceDebug(true);
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  // Empty and unknown datagrams change no slot, so the wait is on the fifth log line instead of on
  // the table.
  SendUdp(localPort, "");
  SendUdp(localPort, "?");
  ASSERT_TRUE(WaitFor([&] { return service->Log().Lines().size() == 5; }));
  service->SendTestCall("Test Caller", "(123)456-7890");
  ASSERT_TRUE(display.WaitCount(1));
  const std::vector<std::string> lines = service->Log().Lines();
  ASSERT_EQ(lines.size(), 6u);
  const char* expected[] = {
      "~!~xapvynCID OrvoServer Info~!~xapvynCID - Clearing CID Client Database...",
      "~!~xapvynCID OrvoServer Info~!~xapvynCID - Initializing I/O... (LocalPort=",
      "~!~xapvynCID Debug~!~CID Client Subcribe Request from 127.0.0.1",
      "~!~xapvynCID Debug~!~Empty Message Received from 127.0.0.1",
      "~!~xapvynCID Debug~!~Unknown data received from 127.0.0.1",
      "~!~xapvynCID Debug~!~Sent CID Message to host 127.0.0.1",
  };
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
  EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{
                               "xapvynCID Debug", "Sent CID Message to host 127.0.0.1"}));
  // SaveDebug(true) is written to the store as Debug=True.
  EXPECT_NE(ReadFile(ConfigHome::StoreFile()).find("Debug=True"), std::string::npos);
}

TEST_F(UdpClientServiceTest, SecondInitIoRestartsOnAFreshSocket) {
  auto service = MakeService();
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  // A second InitIO on a running service clears the table and binds again, so the display has to
  // subscribe anew.
  service->InitIO();
  ASSERT_TRUE(service->ServiceActive());
  EXPECT_TRUE(service->ClientSlots().empty());
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  service->SendTestCall("Back", "1");
  ASSERT_TRUE(display.WaitCount(1));
  EXPECT_EQ(display.messages[0], CallDatagram("Back", "1"));
}

TEST_F(UdpClientServiceTest, CloseStopsTheService) {
  auto service = MakeService();
  EXPECT_FALSE(service->ServiceActive());
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  service->Close();
  EXPECT_FALSE(service->ServiceActive());
  EXPECT_EQ(service->BoundPort(), 0);
  // This call is made while the service is closed, so the display's only datagram is "Open".
  service->SendTestCall("Closed", "1");
  // The port is free again for the next start.
  QUdpSocket probe;
  EXPECT_TRUE(probe.bind(QHostAddress(QHostAddress::AnyIPv4), localPort,
                         QAbstractSocket::DontShareAddress));
  probe.close();
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  service->SendTestCall("Open", "2");
  ASSERT_TRUE(display.WaitCount(1));
  EXPECT_EQ(display.messages[0], CallDatagram("Open", "2"));
}

TEST_F(UdpClientServiceTest, StoreFileKeepsTheTableApart) {
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/clients.conf";
  {
    QSettings own(QString::fromStdString(file), QSettings::IniFormat);
    own.setValue("Options/LocalPort", QString::number(localPort));
    own.setValue("Options/RemotePort", QString::number(display.Port()));
  }
  const std::string perUser = ReadFile(ConfigHome::StoreFile());
  auto service = MakeService(file);
  service->InitIO();
  ASSERT_TRUE(service->ServiceActive());
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(file).find("1=127.0.0.1") != std::string::npos; }));
  // A service given its own file leaves the per-user store byte for byte as it was.
  EXPECT_EQ(ReadFile(ConfigHome::StoreFile()), perUser);
}

// Sends alternating subscribe and unsubscribe requests from 127.0.0.2 to port, as fast as the
// machine can, until stop is set.
void Flood(quint16 port, const std::atomic<bool>& stop, std::atomic<long>& sent) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (long i = 0; !stop; ++i) {
    // Even i sends a subscribe and odd i an unsubscribe, so the flooding address keeps changing
    // the table.
    const char byte = i % 2 ? '\x02' : '\x01';
    if (::sendto(fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1) ++sent;
  }
  ::close(fd);
}

TEST_F(UdpClientServiceTest, ForgedSubscribesFromManyAddressesDoNotDisplaceTheFirstDisplay) {
  auto service = MakeService();
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  // Every request is told in the service log, so the test knows when the last one was handled.
  service->SetServiceDebug(true);
  service->SaveDebug(true);
  std::vector<std::unique_ptr<QUdpSocket>> forged;
  std::string last;
  for (int i = 0; i < 300; ++i) {
    last = "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(2 + i % 200);
    auto s = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(s->bind(QHostAddress(QString::fromStdString(last)), 0)) << last;
    s->writeDatagram(kSubscribe.data(), 1, QHostAddress(QHostAddress::LocalHost),
                     service->BoundPort());
    forged.push_back(std::move(s));
    // Now and then a short pause, so the socket's receive buffer takes every datagram.
    if (i % 50 == 49) Spin(10);
  }
  ASSERT_TRUE(WaitFor([&] {
    // The line end keeps this search from matching a longer address that starts with the same
    // digits.
    return service->Log().Text().find("Subcribe Request from " + last + "\r\n") !=
           std::string::npos;
  }));
  const std::vector<std::string> table = service->ClientSlots();
  ASSERT_FALSE(table.empty());
  // Once the table is full, the first slot still holds the real display, which is why "Real"
  // reaches it.
  EXPECT_EQ(table[0], "127.0.0.1");
  service->SendTestCall("Real", "5551234");
  ASSERT_TRUE(display.WaitCount(1));
  EXPECT_EQ(display.messages[0], CallDatagram("Real", "5551234"));
  // The refusals are one warning line, not one a request.
  std::size_t full = 0;
  for (const std::string& line : service->Log().Lines())
    full += line.find("CID Client Database full") != std::string::npos;
  EXPECT_EQ(full, 1u);
}

TEST_F(UdpClientServiceTest, CallGoesOutWhileRequestsFloodTheServiceAndTheStoreIsSpared) {
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/clients.conf";
  {
    QSettings own(QString::fromStdString(file), QSettings::IniFormat);
    own.setValue("Options/LocalPort", QString::number(localPort));
    own.setValue("Options/RemotePort", QString::number(display.Port()));
  }
  auto service = MakeService(file);
  service->InitIO();
  ASSERT_TRUE(Request(*service, kSubscribe, {"127.0.0.1"}));
  Spin(1200);  // the subscription is committed; the flood starts on a quiet store

  // Each write of the store replaces the file (a new inode).
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::atomic<int> writes{0};
  std::thread watcher([&] {
    struct stat st {};
    // The inode taken before the flood is the baseline, so only replacements after it count; a
    // missing file starts from 0.
    ino_t last = ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    while (!stop) {
      if (::stat(file.c_str(), &st) == 0 && st.st_ino != last) {
        last = st.st_ino;
        ++writes;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::atomic<bool> stopFlood{false};
  const auto floodStart = std::chrono::steady_clock::now();
  std::thread flood(Flood, service->BoundPort(), std::cref(stopFlood), std::ref(sent));

  // The call goes out once the flood is well under way, and must arrive while it goes on.
  const bool underWay = WaitFor([&] { return sent.load() > 1000; }, 30000);
  service->SendTestCall("During", "5");
  const bool arrived = WaitFor([&] { return !display.messages.empty(); }, 30000);
  Pause(1500);  // the flood goes on for a few commit intervals
  stopFlood = true;
  flood.join();
  const int writesDuringFlood = writes;
  // The store is written at most once per commit interval (1 s) however long the flood
  // took on this machine; the time only sets how many writes are allowed.
  const auto floodMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - floodStart)
                           .count();
  stop = true;
  watcher.join();

  EXPECT_TRUE(underWay) << sent.load() << " requests sent";
  ASSERT_TRUE(arrived);
  EXPECT_EQ(display.messages[0], CallDatagram("During", "5"));
  // Integer division sets the allowance: a 2500 ms flood allows 3 + 2 = 5 replacements of the
  // file.
  EXPECT_LE(writesDuringFlood, 3 + floodMs / 1000) << floodMs << " ms of flood";
}

}  // namespace
