// The program as one object, in process: start-up order, settings loading and
// the hand-over of received messages, on loopback with a private hub port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "AppRig.h"
#include "xap/XapMessage.h"

namespace {

using Rig = AppRig;

TEST(Application, MissingOrEmptySettingsGiveTheDefaults) {
  for (bool empty : {false, true}) {
    Rig rig;
    if (empty) WriteFile(rig.Path("/Config/vynRinglet.ini"), "");
    ASSERT_EQ(rig.Start(), 0);
    const Settings& s = rig.app->CurrentSettings();
    Settings d;
    EXPECT_EQ(s.XAPNode, d.XAPNode);
    EXPECT_EQ(s.XAPPID, "FF008000");
    EXPECT_EQ(s.CIDPortString, "9600,n,8,1");
    EXPECT_EQ(s.CIDModemInitString, "AT#CID=1");
    EXPECT_EQ(s.CIDNumberPrefix, "NMBR =");
    EXPECT_EQ(s.CIDNamePrefix, "NAME =");
    EXPECT_EQ(s.FormatPrefix, "Call from");
    EXPECT_TRUE(s.InsertModemCrLf && s.Outlook && s.OCID && s.CIDIncoming && s.MessageDisplay &&
                s.XapVoice && s.FormatSuffix);
    EXPECT_FALSE(s.StripPrefix);
    EXPECT_TRUE(rig.app->XapReady());
  }
}

TEST(Application, HandEditedFileWithLfLoadsLikeCrLf) {
  const std::string body =
      "; my settings\n[general]\nxapnode=den\nCIDCOMMPORT=\"/dev/ttyUSB0\"\nStripPrefix=1\n"
      "formatprefix=Ring from\nOCID=0\n\n[ReverseLookup]\nBaseURL=http://127.0.0.1:8080\n";
  std::string crlf;
  for (char c : body) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Settings loaded[2];
  int i = 0;
  for (const std::string& text : {body, crlf}) {
    Rig rig;
    WriteFile(rig.Path("/Config/vynRinglet.ini"), text);
    ASSERT_EQ(rig.Start(), 0);
    loaded[i++] = rig.app->CurrentSettings();
  }
  for (const Settings& s : loaded) {
    EXPECT_EQ(s.XAPNode, "den");
    EXPECT_EQ(s.CIDCommPort, "/dev/ttyUSB0");
    EXPECT_TRUE(s.StripPrefix);
    EXPECT_FALSE(s.OCID);
    EXPECT_EQ(s.FormatPrefix, "Ring from");
    EXPECT_EQ(s.ReverseLookupBaseURL, "http://127.0.0.1:8080");
  }
}

TEST(Application, ReceivedMessagesReachTheHandlerInOrder) {
  Rig rig;
  ASSERT_EQ(rig.Start(), 0);
  std::vector<std::string> got;
  rig.app->SetMessageHandler([&](const std::string& m) { got.push_back(m); });
  const auto port = static_cast<quint16>(rig.app->Xap()->Port());
  for (int i = 0; i < 5; ++i) SendUdp(port, "xap-header\n{\nclass=m" + std::to_string(i) + "\n}\n");
  ASSERT_TRUE(WaitFor([&] { return got.size() == 5; }));
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(got[i].find("class=m" + std::to_string(i)), std::string::npos);
}

TEST(Application, ShutdownFinishesOnce) {
  Rig rig;
  ASSERT_EQ(rig.Start(), 0);
  int finished = 0, code = -1;
  QObject::connect(rig.app.get(), &Application::finished, [&](int c) {
    ++finished;
    code = c;
  });
  rig.app->Shutdown();
  rig.app->Shutdown();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(rig.app->ShuttingDown());
}

// A FIFO in place of a file read at start-up never holds the program: the settings files
// and the phonebook are refused at once and start-up goes on (a hang fails by time-out).
TEST(Application, FifosInPlaceOfItsFilesDoNotHoldStartUp) {
  for (const bool settingsFifo : {true, false}) {
    SCOPED_TRACE(settingsFifo ? "vynRinglet.ini" : "Friends.txt");
    Rig rig;
    QDir().mkpath(rig.home.path() + "/book");
    if (settingsFifo) {
      ASSERT_EQ(::mkfifo(rig.Path("/Config/vynRinglet.ini").c_str(), 0600), 0);
    } else {
      WriteFile(rig.Path("/Config/vynRinglet.ini"),
                "[General]\r\nFriendsLocation=" + rig.Path("/book") + "\r\nOutlook=0\r\n");
      ASSERT_EQ(::mkfifo(rig.Path("/book/Friends.txt").c_str(), 0600), 0);
    }
    ASSERT_EQ(rig.Start(), 0);
    EXPECT_FALSE(rig.app->ShuttingDown());
    std::vector<CompletedCall> seen;
    QObject::connect(&rig.app->Calls(), &CallEvents::callCompleted,
                     [&](const CompletedCall& c) { seen.push_back(c); });
    rig.app->OnCallerIdCall(ReadCallerIdCall("5551234", "JOE"));
    EXPECT_EQ(seen.size(), 1u);
  }
}

// A call learnt of late is announced while it is news (under two minutes old by the program's
// clock); an older one is only kept, at its own time. A call without a time of its own takes
// the clock's.
TEST(Application, LateCallIsAnnouncedOnlyWhileItIsNews) {
  const Clock::TimePoint now = std::chrono::system_clock::from_time_t(1781000000);
  ManualClock clock(now);
  Rig rig;
  rig.clock = &clock;
  ASSERT_EQ(rig.Start(), 0);
  std::vector<CompletedCall> announced, kept;
  QObject::connect(&rig.app->Calls(), &CallEvents::callCompleted,
                   [&](const CompletedCall& c) { announced.push_back(c); });
  QObject::connect(&rig.app->Calls(), &CallEvents::callLate,
                   [&](const CompletedCall& c) { kept.push_back(c); });
  auto lateCall = [](Clock::TimePoint time) {
    CallerIdCall in = ReadCallerIdCall("5551234", "JOE");
    in.source = CallSource::Ncid;
    in.late = true;
    in.time = time;
    return in;
  };
  rig.app->OnCallerIdCall(lateCall(now - std::chrono::seconds(119)));
  rig.app->OnCallerIdCall(lateCall(now - std::chrono::seconds(121)));
  clock.Advance(std::chrono::seconds(90));  // the first call's time is now stale too
  rig.app->OnCallerIdCall(lateCall(now - std::chrono::seconds(119)));
  rig.app->OnCallerIdCall(ReadCallerIdCall("5559876", "ANN"));
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_TRUE(announced[0].late);
  EXPECT_EQ(announced[0].time, now - std::chrono::seconds(119));
  EXPECT_FALSE(announced[1].late);
  EXPECT_EQ(announced[1].time, now + std::chrono::seconds(90));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].time, now - std::chrono::seconds(121));
  EXPECT_EQ(kept[1].time, now - std::chrono::seconds(119));
}

// Start-up does not wait for a network box: it returns with the first attempt under way,
// takes every further step, and a stop right after ends the attempts.
TEST(Application, StartUpDoesNotWaitForTheNetworkBox) {
  Rig rig;
  QTcpServer closed;
  closed.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const quint16 port = closed.serverPort();
  closed.close();
  WriteFile(rig.Path("/Config/vynRinglet.ini"),
            "[General]\r\nOCID=1\r\nCIDCommPort=127.0.0.1:" + std::to_string(port) + "\r\n");
  ASSERT_EQ(rig.Start(500), 0);
  EXPECT_EQ(rig.app->Link()->ConnectTries(), 0);
  EXPECT_EQ(rig.app->SourceState().phase, LinkPhase::Trying);
  EXPECT_FALSE(rig.app->ShuttingDown());
  EXPECT_NE(rig.app->Clients(), nullptr);
  rig.app->Shutdown();
  EXPECT_FALSE(rig.app->Link()->Retrying());
  EXPECT_EQ(rig.app->Link()->BoxSocket().state(), QAbstractSocket::UnconnectedState);
}

}  // namespace

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Application, NonNumericOcidIsReportedAndTheAddressesStillLoad) {
  // A typo in OCID must not leave the xAP addresses at their defaults, which
  // would broadcast to the whole network.
  Rig rig;
  WriteFile(rig.Path("/Config/vynRinglet.ini"), "[General]\r\nOCID=yes\r\n");
  ASSERT_EQ(rig.Start(), 0);
  EXPECT_EQ(rig.app->BroadcastAddress(), "127.0.0.1");
  EXPECT_EQ(rig.app->InterfaceAddress(), "127.0.0.1");
  EXPECT_EQ(rig.app->Xap()->SendHost(), "127.0.0.1");
  EXPECT_NE(ReadFile(rig.Path("/Data/xapvynCID.txt")).find("xapvynCID InitXap "),
            std::string::npos);
  EXPECT_FALSE(rig.app->CurrentSettings().OCID) << "the settings load reads a non-number as off";
}

}  // namespace

// One completed call reaches every output through the one event, named and with
// its origin: the phonebook's " : " and " from " survive to the outputs.
struct NamingCase {
  const char* name;
  std::string friends;  // Friends.txt line for 5551234
  std::string callerIdName;
  std::string displayNumber, announced;
  NamedBy namedBy;
};
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }
class CallNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(CallNaming, CompletedCallCarriesTheLookupAnswer) {
  const NamingCase& c = GetParam();
  Rig rig;
  QDir().mkpath(rig.home.path() + "/book");
  WriteFile(rig.Path("/book/Friends.txt"), c.friends);
  WriteFile(rig.Path("/Config/vynRinglet.ini"),
            "[General]\r\nFriendsLocation=" + rig.Path("/book") + "\r\nOutlook=0\r\n");
  ASSERT_EQ(rig.Start(), 0);
  std::vector<CompletedCall> seen;
  QObject::connect(&rig.app->Calls(), &CallEvents::callCompleted,
                   [&](const CompletedCall& call) { seen.push_back(call); });
  CallerIdCall in;
  in.number = "555-1234";
  in.name = c.callerIdName;
  in.source = CallSource::Serial;
  in.sourceDetail = "/dev/ttyACM0";
  rig.app->OnCallerIdCall(in);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].displayNumber, c.displayNumber);
  EXPECT_EQ(seen[0].name, c.announced);
  EXPECT_EQ(seen[0].callerIdName, c.callerIdName);
  EXPECT_EQ(seen[0].namedBy, c.namedBy);
  EXPECT_EQ(seen[0].sourceDetail, "/dev/ttyACM0");
  ASSERT_NE(rig.app->LastCall(), nullptr);
  EXPECT_EQ(rig.app->LastCall()->name, c.announced);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallNaming,
    ::testing::Values(NamingCase{"CallerIdName", "", "JOE", "555-1234", "JOE", NamedBy::CallerId},
                      NamingCase{"Withheld", "", "Unknown", "555-1234", "Unknown",
                                 NamedBy::Withheld},
                      // A number without a name is not a withheld caller.
                      NamingCase{"NoName", "", "", "555-1234", "Unknown", NamedBy::CallerId},
                      NamingCase{"PhonebookNameWithSeparator", "5551234\tShop : Main Street\r\n",
                                 "X", "555-1234", "Shop : Main Street", NamedBy::Phonebook}),
    [](const auto& info) { return std::string(info.param.name); });
