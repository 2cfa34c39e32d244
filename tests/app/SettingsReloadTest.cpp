// The settings files as the running program reads them: how often each file is opened at
// start-up and at a reload, that reading never creates a file, and that a reload (SIGHUP)
// applies every section: the MQTT publisher reconnects with its waiting calls, the NCID
// server and the web page move to their new addresses or stop.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AppRig.h"
#include "FileEvents.h"
#include "Loopback.h"
#include "MqttRig.h"
#include "app/Application.h"

namespace {

using mqtttest::FreeTcpPort;

struct Rig : AppRig {
  std::string Config() const { return Path("/Config"); }
  void Settings(const std::string& text) { WriteFile(Path("/Config/vynRinglet.ini"), text); }
  // Event lines of the program (sent to the hub) that hold text.
  int Events(const std::string& text) const {
    int n = 0;
    for (const std::string& m : hub.messages) n += m.find(text) != std::string::npos;
    return n;
  }
};

// Whether something accepts TCP connections on 127.0.0.1:port, asked while the program's
// event loop runs (the program answers from it).
bool Accepts(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  const bool done = WaitFor([&] {
    return s.state() == QAbstractSocket::ConnectedState ||
           s.state() == QAbstractSocket::UnconnectedState;
  });
  return done && s.state() == QAbstractSocket::ConnectedState;
}

// The first bytes a server sends (or answers to request) on 127.0.0.1:port.
std::string FirstAnswer(quint16 port, const std::string& request = {}) {
  QTcpSocket s;
  s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  if (!WaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; })) return {};
  if (!request.empty()) s.write(request.data(), static_cast<qint64>(request.size()));
  WaitFor([&] { return s.bytesAvailable() > 0; });
  return s.readAll().toStdString();
}

TEST(SettingsFiles, EachFileIsOpenedAtMostTwicePerStartAndReloadAndNeverCreated) {
  Rig rig;
  FileEvents files(rig.Config());
  ASSERT_TRUE(files.Ok());
  ASSERT_EQ(rig.Start(), 0);
  auto seen = files.Take();
  EXPECT_LE(seen["vynRinglet.ini"].opens, 2);
  EXPECT_LE(seen["vynXap.ini"].opens, 2);
  EXPECT_GE(seen["vynXap.ini"].opens, 1);
  EXPECT_EQ(seen["vynRinglet.ini"].created, 0) << "reading a missing file must not create it";
  EXPECT_FALSE(std::filesystem::exists(rig.Path("/Config/vynRinglet.ini")));

  rig.Settings(
      "[General]\r\nFormatPrefix=Ring from\r\n[ReverseLookup]\r\nBaseURL=http://127.0.0.1:9\r\n");
  files.Take();
  rig.app->Reload();
  seen = files.Take();
  EXPECT_GE(seen["vynRinglet.ini"].opens, 1);
  EXPECT_LE(seen["vynRinglet.ini"].opens, 2);
  EXPECT_LE(seen["vynXap.ini"].opens, 2);
  EXPECT_EQ(rig.app->CurrentSettings().FormatPrefix, "Ring from");
  EXPECT_EQ(rig.app->CurrentSettings().ReverseLookupBaseURL, "http://127.0.0.1:9");
}

TEST(SettingsReload, FixedMqttPortReconnectsAndKeepsTheWaitingCalls) {
  mqtttest::Broker broker;
  ASSERT_TRUE(broker.Start()) << "mosquitto could not start";
  const quint16 wrong = FreeTcpPort();
  Rig rig;
  const std::string mqtt = "[MQTT]\r\nHost=127.0.0.1\r\nDiscovery=0\r\nPort=";
  rig.Settings(mqtt + std::to_string(wrong) + "\r\n");
  ASSERT_EQ(rig.Start(), 0);
  ASSERT_NE(rig.app->Mqtt(), nullptr);
  const std::string callTopic = rig.app->Mqtt()->Topics().call;

  mqtttest::Subscriber sub(broker.Port(), "#");
  ASSERT_TRUE(sub.WaitSubscribed());
  CompletedCall call;
  call.time = std::chrono::system_clock::now();
  call.number = call.displayNumber = "5551234";
  call.name = "Queued Caller";
  rig.app->Calls().Complete(call);
  // The first attempt has met the closed port; the call waits.
  testsupport::Pause(300);
  EXPECT_FALSE(rig.app->Mqtt()->Connected());
  EXPECT_EQ(rig.app->Mqtt()->WaitingCalls(), 1u);

  rig.Settings(mqtt + std::to_string(broker.Port()) + "\r\n");
  rig.app->Reload();
  ASSERT_TRUE(sub.WaitCount(callTopic, 1, 5000)) << rig.app->Mqtt()->State();
  EXPECT_NE(sub.On(callTopic).front().payload.find("Queued Caller"), std::string::npos);
  EXPECT_TRUE(rig.app->Mqtt()->Connected());
  EXPECT_TRUE(WaitFor([&] { return rig.Events("Settings reloaded; changed: MQTT") == 1; }));

  // Host emptied: the publisher stops.
  rig.Settings("[MQTT]\r\nHost=\r\n");
  rig.app->Reload();
  EXPECT_EQ(rig.app->Mqtt(), nullptr);
}

struct ListenCase {
  const char* name;
  const char* section;
  // What the server says first: NCID greets, the web page answers a request.
  const char* request;
  const char* answer;
  std::function<bool(Application&)> running;
};

void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.name; }

class ListenReload : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenReload, NewAddressAnswersOldOneIsClosedAndEmptyStops) {
  const ListenCase& c = GetParam();
  const quint16 first = FreeTcpPort();
  quint16 second = FreeTcpPort();
  while (second == first) second = FreeTcpPort();
  auto listen = [&](quint16 port) {
    return "[" + std::string(c.section) + "]\r\nListen=127.0.0.1:" + std::to_string(port) + "\r\n";
  };
  Rig rig;
  rig.Settings(listen(first));
  ASSERT_EQ(rig.Start(), 0);
  ASSERT_TRUE(c.running(*rig.app));
  EXPECT_NE(FirstAnswer(first, c.request).find(c.answer), std::string::npos);

  rig.Settings(listen(second));
  rig.app->Reload();
  EXPECT_NE(FirstAnswer(second, c.request).find(c.answer), std::string::npos);
  EXPECT_FALSE(Accepts(first));
  EXPECT_TRUE(WaitFor(
      [&] { return rig.Events("Settings reloaded; changed: " + std::string(c.section)) == 1; }));

  rig.Settings("");
  rig.app->Reload();
  EXPECT_FALSE(c.running(*rig.app));
  EXPECT_FALSE(Accepts(second));

  rig.Settings(listen(first));
  rig.app->Reload();
  EXPECT_TRUE(c.running(*rig.app));
  EXPECT_NE(FirstAnswer(first, c.request).find(c.answer), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ListenReload,
    ::testing::Values(ListenCase{"Ncid", "NCID", "", "200 ",
                                 [](Application& a) { return a.Ncid() != nullptr; }},
                      ListenCase{"Web", "Web", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.",
                                 [](Application& a) { return a.Web() != nullptr; }}),
    [](const ::testing::TestParamInfo<ListenCase>& info) { return std::string(info.param.name); });

// Closing the setup dialog reloads the record's keys only; a section it changed for an
// output is still applied by the next reload.
TEST(SettingsReload, AnOutputChangedThroughTheDialogIsAppliedByTheNextReload) {
  Rig rig;
  ASSERT_EQ(rig.Start(), 0);
  EXPECT_EQ(rig.app->Web(), nullptr);
  const quint16 port = FreeTcpPort();
  rig.Settings("[Web]\r\nListen=127.0.0.1:" + std::to_string(port) + "\r\n");
  rig.app->InitIniKeys();  // what closing the setup dialog does
  rig.app->Reload();
  EXPECT_NE(rig.app->Web(), nullptr);
  EXPECT_TRUE(Accepts(port));
}

// Network caller-ID boxes standing in for further sources: a reload starts a new section,
// closes a removed one and leaves an unchanged one connected; each one's state is listed.
TEST(SettingsReload, FurtherSourcesAreAddedAndRemovedWithoutTouchingTheOthers) {
  QTcpServer box2, box3, box4;
  for (QTcpServer* box : {&box2, &box3, &box4})
    ASSERT_TRUE(box->listen(QHostAddress(QHostAddress::LocalHost)));
  const auto section = [](int n, const QTcpServer& box, const std::string& line) {
    return "[Source" + std::to_string(n) +
           "]\r\nPort=127.0.0.1:" + std::to_string(box.serverPort()) + "\r\nLine=" + line + "\r\n";
  };
  Rig rig;
  rig.Settings(section(2, box2, "work") + section(3, box3, "fax"));
  ASSERT_EQ(rig.Start(), 0);
  QTcpSocket* to2 = nullptr;
  QTcpSocket* to3 = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    if (!to2 && box2.hasPendingConnections()) to2 = box2.nextPendingConnection();
    if (!to3 && box3.hasPendingConnections()) to3 = box3.nextPendingConnection();
    return to2 && to3;
  }));
  ASSERT_TRUE(WaitFor([&] {
    const auto all = rig.app->SourceStatuses();
    return all.size() == 3 && all[1].state.IsOpen() && all[2].state.IsOpen();
  }));
  EXPECT_EQ(rig.app->SourceStatuses()[1].line, "work");

  rig.Settings(section(2, box2, "work") + section(4, box4, "attic"));
  rig.app->Reload();
  QTcpSocket* to4 = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    if (!to4 && box4.hasPendingConnections()) to4 = box4.nextPendingConnection();
    return to4 && to3->state() == QAbstractSocket::UnconnectedState;
  }));
  Pause(100);
  // Source2 kept its connection: no second one, the first still open.
  EXPECT_FALSE(box2.hasPendingConnections());
  EXPECT_EQ(to2->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(rig.Events("Source3 removed"), 1);
  EXPECT_EQ(rig.Events("Source4 started on 127.0.0.1:"), 1);
  EXPECT_EQ(rig.Events("Source2 started"), 1);  // at start-up only
  const auto all = rig.app->SourceStatuses();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].name, "Source2");
  EXPECT_EQ(all[2].name, "Source4");
  EXPECT_EQ(all[2].line, "attic");
}

TEST(SettingsReload, AKeyThatNeedsARestartIsNamed) {
  Rig rig;
  rig.Settings("[General]\r\nXAPNode=den\r\n");
  ASSERT_EQ(rig.Start(), 0);
  rig.Settings("[General]\r\nXAPNode=hall\r\nFormatPrefix=Ring from\r\n");
  rig.app->Reload();
  EXPECT_TRUE(WaitFor([&] {
    return rig.Events("Settings reloaded; changed: General") == 1 &&
           rig.Events("XAPNode changed: takes effect after a restart") == 1;
  }));
  EXPECT_EQ(rig.app->CurrentSettings().FormatPrefix, "Ring from");
}

// A settings line without "=" is named once per load, as file:line with its text cleaned;
// a file that is no settings text is named in one line and its values are not taken.
TEST(SettingsFiles, EachBadLineIsNamedOncePerLoadAndAnUnreadableFileInOneLine) {
  Rig rig;
  const std::string ini = rig.Path("/Config/vynRinglet.ini");
  rig.Settings("[General]\r\nFormatPrefix=Ring from\r\nStray \x1b[31mtext\r\n");
  ASSERT_EQ(rig.Start(), 0);
  const std::string named = ini + ":3: Equal sign not found on line Stray  [31mtext";
  EXPECT_TRUE(WaitFor([&] { return rig.Events(named) == 1; })) << rig.Events("Stray");
  EXPECT_EQ(rig.Events("Stray"), 1);
  EXPECT_EQ(rig.Events("\x1b"), 0);
  rig.app->Reload();
  EXPECT_TRUE(WaitFor([&] { return rig.Events(named) == 2; })) << rig.Events("Stray");
  EXPECT_EQ(rig.Events("Stray"), 2);

  // Lines ended by CR alone: one line names the file; the values in use stay.
  rig.Settings("[General]\rFormatPrefix=Ring ring\rOCID=0\r");
  rig.app->Reload();
  EXPECT_TRUE(WaitFor([&] { return rig.Events(ini + ": not read as settings") == 1; }));
  EXPECT_TRUE(WaitFor([&] { return rig.Events("Settings reloaded") == 2; }));
  EXPECT_EQ(rig.Events("vynRinglet.ini"), 3);
  EXPECT_EQ(rig.app->CurrentSettings().FormatPrefix, "Ring from");
}

// A Friends.txt of many lines, the first naming 2015550001 as name.
void WriteFriends(const std::string& folder, const std::string& name) {
  std::string text = "2015550001\t" + name + "\r\n";
  for (int i = 0; i < 100000; ++i)
    text += "3" + std::to_string(100000000 + i) + "\tCaller " + std::to_string(i) + "\r\n";
  WriteFile(folder + "/Friends.txt", text);
}

// The phonebook is rebuilt on a worker: the event loop goes on (a timer fires) while the
// old book names the calls, then the new book is used; reloads asked for meanwhile are run
// as one more build.
TEST(SettingsReload, APhonebookRebuildLeavesTheEventLoopFreeAndSwapsTheBookWhole) {
  Rig rig;
  const std::string friends = rig.Path("/friends");
  std::filesystem::create_directories(friends);
  WriteFriends(friends, "Old Name");
  rig.Settings("[General]\r\nFriendsLocation=" + friends + "\r\n");
  ASSERT_EQ(rig.Start(), 0);
  auto name = [&] { return rig.app->NameCall("2015550001", "Unknown", false); };
  ASSERT_NE(name().find("Old Name"), std::string::npos) << name();

  WriteFriends(friends, "New Name");
  CallerIdentifier* lookup = rig.app->Lookup();
  const int before = lookup->RebuildsStarted();
  bool tickedDuringRebuild = false;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (lookup->RebuildRunning()) tickedDuringRebuild = true;
  });
  tick.start(0);
  rig.app->Reload();
  EXPECT_NE(name().find("Old Name"), std::string::npos) << name();
  for (int i = 0; i < 5; ++i) rig.app->Reload();
  ASSERT_TRUE(WaitFor([&] { return !lookup->RebuildRunning(); }, 30000));
  tick.stop();
  EXPECT_TRUE(tickedDuringRebuild);
  EXPECT_NE(name().find("New Name"), std::string::npos) << name();
  EXPECT_EQ(lookup->RebuildsStarted() - before, 2) << "one build running, one pending";
}

}  // namespace
