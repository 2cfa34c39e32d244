// Request handling plugged into the running program object, on loopback: requests go to the
// program's xAP port, replies and announcements are caught on a private hub port.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <ctime>
#include <fstream>
#include <optional>

#include "Loopback.h"
#include "announce/Announce.h"
#include "app/Application.h"
#include "app/Paths.h"
#include "common/SettingsTable.h"
#include "xap/XapMessage.h"
#include "xap/XapRequestHandler.h"

namespace {

// Builds the text of one xAP message: a header with fixed v, hop and uid, then class and source, a
// target line only when target is non-empty, then the body appended as given. For example,
// Message("C", "a.b.c", "", "B\n{\n}\n") yields
// "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=C\nsource=a.b.c\n}\nB\n{\n}\n".
std::string Message(const std::string& cls, const std::string& source, const std::string& target,
                    const std::string& body) {
  std::string m =
      "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=" + cls + "\nsource=" + source + "\n";
  if (!target.empty()) m += "target=" + target + "\n";
  return m + "}\n" + body;
}

// An untargeted WDT.Echo query whose Query value tags the reply; the tests expect the Response to
// come back lowercased, so "Ping" is answered with "ping".
std::string Echo(const std::string& query) {
  return Message("WDT.Echo", "acme.watch.pc1", "", "Echo.Query\n{\nQuery=" + query + "\n}\n");
}

// The program object with the request handler wired in the way start-up wires it: replies
// through the program's SendXap, calls through the announcement with the handler's flag.
struct Rig {
  // Serves as the program's home; Config/vynXap.ini is written into it before the program starts.
  QTemporaryDir home;
  // The program's remote port is set to this collector's port, so everything the program sends
  // ends up in hub.messages.
  UdpCollector hub;
  // Holds the sockets that TakeUdpPorts keeps bound; it is cleared right after each search so the
  // program can bind those ports itself.
  std::vector<std::unique_ptr<QUdpSocket>> ports;
  std::unique_ptr<Application> app;
  // Set only after Start succeeded and only in custom mode, so each test first checks that it
  // holds a value.
  std::optional<XapRequestHandler> handler;
  // Every (name, phone) pair passed to TakeCall, in the order received.
  std::vector<std::pair<std::string, std::string>> calls;
  // Run inside TakeCall before the announcement, so a test can act while a call is still being
  // processed.
  std::function<void()> duringCall;
  // Sees each received message text just before the handler reads it.
  std::function<void(const std::string&)> beforeRead;

  // custom: plug a handler of the test's own into the program (to watch calls);
  // otherwise the program's own wiring handles every message.
  explicit Rig(bool custom = true) {
    QDir().mkpath(home.path() + "/Config");
    // Binary mode keeps the CRLF line ends as written; both addresses are loopback, so no traffic
    // leaves the machine.
    std::ofstream(home.path().toStdString() + "/Config/vynXap.ini", std::ios::binary)
        << "[Interface]\r\nBroadcastAddress=127.0.0.1\r\nInterfaceAddress=127.0.0.1\r\n";
    Application::Options o;
    o.home = home.path().toStdString();
    o.headless = false;
    o.xapTiming.remotePort = hub.Port();
    // The hand-over delay; received messages that arrive within it are handed to the handler in
    // one pass.
    o.xapTiming.receiveDelayMs = 50;
    // Finds a run of four ports that are free now, then releases them so the program's own port
    // search can bind them.
    o.xapTiming.firstPort = TakeUdpPorts(4, ports);
    ports.clear();
    // The client service keeps its table and ports in the test's own store.
    const quint16 clientPort = TakeUdpPorts(1, ports, 52000);
    ports.clear();
    o.clientStoreFile = home.path().toStdString() + "/clients.ini";
    // Points both LocalPort and RemotePort of the client service at the one port found just above.
    std::ofstream(o.clientStoreFile)
        << "[Options]\nLocalPort=" << clientPort << "\nRemotePort=" << clientPort << "\n";
    app = std::make_unique<Application>(o);
    // On a failed start the handler is never made, and the tests' ASSERT_TRUE(rig.handler) stops
    // them.
    if (app->Start() != 0) return;
    // With custom false the program keeps its own message handling, which the tests use to check
    // the start-up wiring.
    if (!custom) return;

    XapRequestHandler::Hooks h;
    h.SendXap = [this](const std::string& t, const std::string& c, const std::string& s,
                       const std::string& d) { app->SendXap(t, c, s, d); };
    // Records the call and runs duringCall. It then announces the call with the handler's
    // FromXapFlag, so a call that came in over xAP is not sent out again as CID.Incoming.
    h.TakeCall = [this](const std::string& name, const std::string& phone) {
      calls.emplace_back(name, phone);
      if (duringCall) duringCall();
      Announce(name, phone, handler->FromXapFlag());
    };
    // A fixed current call. The BSC test expects it back as State OFF, an empty Text, and
    // DisplayText "(555)123-4567 : Smith".
    h.CurrentCall = [] { return XapRequestHandler::CallState{"", "(555)123-4567", "Smith"}; };
    h.LogEvent = [this](const std::string& t, const std::string& x) { app->LogEvent(t, x); };
    h.SetError = [this](int l, const std::string& d) { app->Log().SetError(l, d); };
    // The context gives the program's xAP source and program file; the role reply's Path is
    // expected to equal ProgramFilePath().
    handler.emplace(XapRequestHandler::Context{app->Xap()->XapSource(), app->ProgramFile()},
                    std::move(h));
    // Replaces the program's message handling, so every received message passes through beforeRead
    // and then the test's handler.
    app->SetMessageHandler([this](const std::string& m) {
      if (beforeRead) beforeRead(m);
      handler->Readmessage(m);
    });
  }

  // Announces a call at the current local time, passing the name in both name arguments; the
  // announcement items go out through the program's SendXap to the hub.
  void Announce(const std::string& name, const std::string& phone, bool fromXap) {
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    AnnounceCall(name, name, phone, AnnounceOptions{}, fromXap, now,
                 [this](const std::string& tg, const std::string& c, const std::string& s,
                        XapItemList items) { app->SendXap(tg, c, s, XapItems(items)); });
  }

  // The port the program's transport is bound to; the tests send their requests here.
  quint16 Port() const { return static_cast<quint16>(app->Xap()->Port()); }

  // Every message the program sent to the hub whose class is cls, parsed.
  std::vector<XapMessage> Sent(const std::string& cls) const {
    std::vector<XapMessage> out;
    for (const std::string& text : hub.messages) {
      XapMessage m;
      m.FromXap(text);
      if (m.CompareClass(cls)) out.push_back(std::move(m));
    }
    return out;
  }
  // Uses the same class filter but keeps the raw texts, so a test can send a message back byte for
  // byte.
  std::vector<std::string> SentTexts(const std::string& cls) const {
    std::vector<std::string> out;
    for (const std::string& text : hub.messages) {
      XapMessage m;
      m.FromXap(text);
      if (m.CompareClass(cls)) out.push_back(text);
    }
    return out;
  }
  // Sends an echo query and waits for its reply: every message sent before it has been handled.
  bool Sync(const std::string& tag) {
    SendUdp(Port(), Echo(tag));
    return WaitFor([&] {
      for (const XapMessage& m : Sent("WDT.Echo"))
        if (m.GetItem("Echo.Response", "Response") == tag) return true;
      return false;
    });
  }
};

// Of the four role queries, exactly two may be answered. Each answer goes to target "Unknown" from
// the program's own source. The Sync reply has class WDT.Echo, so it is not counted here.
TEST(XapRequestLoopback, RoleQueryGetsTheProgramPathAndSetupForm) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  SendUdp(rig.Port(), Message("Homeseer.Role", "acme.hs.pc1", "", "Role.Query\n{\nRole=aNy\n}\n"));
  SendUdp(rig.Port(),
          Message("Homeseer.Role", "acme.hs.pc1", "", "Role.Query\n{\nRole=Device\n}\n"));
  SendUdp(rig.Port(),
          Message("Homeseer.Role", "acme.hs.pc1", "acme.hs.pc2", "Role.Query\n{\nRole=Any\n}\n"));
  SendUdp(rig.Port(),
          Message("Homeseer.Role", "acme.hs.pc1", "vyn.CID.>", "Role.Query\n{\nRole=Any\n}\n"));
  ASSERT_TRUE(rig.Sync("done"));
  const std::vector<XapMessage> replies = rig.Sent("Homeseer.Role");
  ASSERT_EQ(replies.size(), 2u);
  for (const XapMessage& r : replies) {
    EXPECT_EQ(r.msgTarget(), "Unknown");
    EXPECT_EQ(r.msgSource(), rig.app->Xap()->XapSource());
    EXPECT_EQ(r.GetItem("Role.Notification", "Role"), "Application");
    EXPECT_EQ(r.GetItem("Role.Notification", "Path"), ProgramFilePath());
    EXPECT_EQ(r.GetItem("Role.Notification", "Form"), "SetupForm");
  }
}

// The message with no Echo.Query block gets no reply. The two replies are the one for Ping and the
// Sync's own, with Ping's first because it arrived first.
TEST(XapRequestLoopback, EchoReplyIsAddressedToTheAsker) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  SendUdp(rig.Port(), Message("WDT.Echo", "acme.watch.pc1", "", "Other\n{\nQuery=No\n}\n"));
  SendUdp(rig.Port(), Echo("Ping"));
  ASSERT_TRUE(rig.Sync("done"));
  const std::vector<XapMessage> replies = rig.Sent("WDT.Echo");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].msgTarget(), "acme.watch.pc1");
  EXPECT_EQ(replies[0].GetItem("Echo.Response", "Response"), "ping");
}

// Three queries arrive (untargeted, aimed at the program, and the vyn.*.> wildcard) and exactly
// two answers are expected. Each answer comes from the BSC endpoint: the program's source with
// ":CID.NetCallerIDLine1.Text" appended and a uid ending in 1.
TEST(XapRequestLoopback, BscQueryIsAnsweredFromTheBscEndpoint) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  const std::string source = rig.app->Xap()->XapSource();
  SendUdp(rig.Port(), Message("xAPBSC.query", "acme.bsc.pc1", "", "request\n{\n}\n"));
  SendUdp(rig.Port(), Message("xAPBSC.query", "acme.bsc.pc1", source, "request\n{\n}\n"));
  SendUdp(rig.Port(), Message("xAPBSC.query", "acme.bsc.pc1", "vyn.*.>", "request\n{\n}\n"));
  ASSERT_TRUE(rig.Sync("done"));
  const std::vector<XapMessage> replies = rig.Sent("xAPBSC.info");
  ASSERT_EQ(replies.size(), 2u);
  for (const XapMessage& r : replies) {
    EXPECT_EQ(r.msgSource(), source + ":CID.NetCallerIDLine1.Text");
    ASSERT_FALSE(r.msgUID().empty());
    EXPECT_EQ(r.msgUID().back(), '1');
    EXPECT_EQ(r.msgTarget(), "Unknown");
    EXPECT_EQ(r.GetItem("input.state", "State"), "OFF");
    EXPECT_EQ(r.GetItem("input.state", "Text"), "");
    EXPECT_EQ(r.GetItem("input.state", "DisplayText"), "(555)123-4567 : Smith");
  }
}

// A call from another device reaches TakeCall once and gives one Message.Display and one
// xAP.Voice. No CID.Incoming is sent, because the flag is set while the call is processed, and it
// is clear again afterwards.
TEST(XapRequestLoopback, CallFromAnotherDeviceIsAnnouncedWithoutEchoingIt) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  SendUdp(rig.Port(), Message("CID.Incoming", "acme.phone.pc1", "",
                              "CID.Incoming\n{\nType=Voice\nPhone=5551234\nName=Smith\n}\n"));
  ASSERT_TRUE(rig.Sync("done"));
  ASSERT_EQ(rig.calls.size(), 1u);
  EXPECT_EQ(rig.calls[0], (std::pair<std::string, std::string>{"Smith", "5551234"}));
  EXPECT_EQ(rig.Sent("Message.Display").size(), 1u);
  EXPECT_EQ(rig.Sent("xAP.Voice").size(), 1u);
  EXPECT_TRUE(rig.Sent("CID.Incoming").empty());
  EXPECT_FALSE(rig.handler->FromXapFlag());
}

// When the program's own CID.Incoming comes back, TakeCall is not reached; the one Display and one
// Voice are those of the original announcement.
TEST(XapRequestLoopback, OwnCallAnnouncementSentBackIsNoCall) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  // A call of the program's own (from its modem) is announced with CID.Incoming...
  rig.Announce("Jones", "(555)222-3333", false);
  ASSERT_TRUE(WaitFor([&] { return rig.SentTexts("CID.Incoming").size() == 1; }));
  // ...which the hub hands back to the program, as it does with every message.
  SendUdp(rig.Port(), rig.SentTexts("CID.Incoming")[0]);
  ASSERT_TRUE(rig.Sync("done"));
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_EQ(rig.Sent("Message.Display").size(), 1u);
  EXPECT_EQ(rig.Sent("xAP.Voice").size(), 1u);
}

// Every message the hub caught after the first sync is sent back, including the replies and the
// "first" echo reply. None of them may produce a new message except the second sync's echo reply.
TEST(XapRequestLoopback, EverythingTheProgramSendsComingBackStartsNothing) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  const std::string source = rig.app->Xap()->XapSource();
  SendUdp(rig.Port(), Message("Homeseer.Role", "acme.hs.pc1", "", "Role.Query\n{\nRole=Any\n}\n"));
  SendUdp(rig.Port(), Message("xAPBSC.query", "acme.bsc.pc1", source, "request\n{\n}\n"));
  rig.Announce("Jones", "(555)222-3333", false);
  ASSERT_TRUE(rig.Sync("first"));
  const std::vector<std::string> first = rig.hub.messages;
  for (const std::string& text : first) SendUdp(rig.Port(), text);
  ASSERT_TRUE(rig.Sync("second"));
  // Only the second sync's own reply is new.
  EXPECT_EQ(rig.hub.messages.size(), first.size() + 1);
  EXPECT_TRUE(rig.calls.empty());
}

// When the first message is read, the other four must already be queued (4), which shows that one
// pass handles all five; the replies come back in order q0 to q4.
TEST(XapRequestLoopback, FiveMessagesAreHandledInArrivalOrderInOnePass) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  std::optional<std::size_t> queuedAtFirst;
  rig.beforeRead = [&](const std::string&) {
    if (!queuedAtFirst) queuedAtFirst = rig.app->Xap()->QueuedMessages();
  };
  for (int i = 0; i < 5; ++i) SendUdp(rig.Port(), Echo("Q" + std::to_string(i)));
  ASSERT_TRUE(WaitFor([&] { return rig.Sent("WDT.Echo").size() == 5; }));
  const std::vector<XapMessage> replies = rig.Sent("WDT.Echo");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(replies[i].GetItem("Echo.Response", "Response"), "q" + std::to_string(i));
  ASSERT_TRUE(queuedAtFirst);
  EXPECT_EQ(*queuedAtFirst, 4u);
}

// "During" is sent and waited on inside TakeCall. It gets no reply then, since the running pass
// still owns the queue, and the xAP flag is still set. "After" was queued before it, so its reply
// comes first.
TEST(XapRequestLoopback, MessagesArrivingDuringACallKeepTheirOrder) {
  // Call processing may run the event loop; what arrives meanwhile waits for the running pass.
  Rig rig;
  ASSERT_TRUE(rig.handler);
  bool sentDuring = false;
  rig.duringCall = [&] {
    if (sentDuring) return;
    sentDuring = true;
    SendUdp(rig.Port(), Echo("During"));
    Spin(200);
    EXPECT_TRUE(rig.Sent("WDT.Echo").empty());
    EXPECT_TRUE(rig.handler->FromXapFlag());
  };
  SendUdp(rig.Port(),
          Message("CID.Incoming", "acme.phone.pc1", "", "CID.Incoming\n{\nPhone=1\nName=A\n}\n"));
  SendUdp(rig.Port(), Echo("After"));
  ASSERT_TRUE(WaitFor([&] { return rig.Sent("WDT.Echo").size() == 2; }));
  const std::vector<XapMessage> replies = rig.Sent("WDT.Echo");
  EXPECT_EQ(replies[0].GetItem("Echo.Response", "Response"), "after");
  EXPECT_EQ(replies[1].GetItem("Echo.Response", "Response"), "during");
  EXPECT_FALSE(rig.handler->FromXapFlag());
}

// Uses the program's own wiring: the Display's Line2 carries the name, LastCall's displayNumber is
// formatted "5551234" to "555-1234", and the flag is clear once the call is done.
TEST(XapRequestLoopback, ProgramWiringTakesOtherCallsAndIgnoresItsOwn) {
  Rig rig(false);
  ASSERT_TRUE(rig.app->XapReady());
  SendUdp(rig.Port(), Message("CID.Incoming", "acme.phone.pc1", "",
                              "CID.Incoming\n{\nType=Voice\nPhone=5551234\nName=Smith\n}\n"));
  ASSERT_TRUE(rig.Sync("first"));
  ASSERT_EQ(rig.Sent("Message.Display").size(), 1u);
  EXPECT_EQ(rig.Sent("Message.Display")[0].GetItem("Display.Text", "Line2"), "Smith");
  EXPECT_EQ(rig.Sent("xAP.Voice").size(), 1u);
  EXPECT_TRUE(rig.Sent("CID.Incoming").empty());
  EXPECT_FALSE(rig.app->FromXapFlag());
  ASSERT_NE(rig.app->LastCall(), nullptr);
  EXPECT_EQ(rig.app->LastCall()->displayNumber, "555-1234");

  // A call of the program's own, handed back by the hub, is no call.
  CallerIdCall own;
  own.number = "(555)222-3333";
  own.name = "Jones";
  // An own call made through OnCallerIdCall is announced with CID.Incoming; the second Display
  // counted below is this announcement, not the echoed message.
  rig.app->OnCallerIdCall(own);
  ASSERT_TRUE(WaitFor([&] { return rig.SentTexts("CID.Incoming").size() == 1; }));
  SendUdp(rig.Port(), rig.SentTexts("CID.Incoming")[0]);
  ASSERT_TRUE(rig.Sync("second"));
  EXPECT_EQ(rig.Sent("Message.Display").size(), 2u) << "only the program's own announcement";
}

// Three hundred identical calls from one source must give exactly Burst displays, Burst being the
// NetworkCalls default in the settings table. They must also give exactly one log event about
// dropped calls, which names the source and the sender's address.
TEST(XapRequestLoopback, FloodOfNetworkCallsYieldsTheBurstAndOneLogLine) {
  Rig rig(false);
  ASSERT_TRUE(rig.app->XapReady());
  const std::string call = Message("CID.Incoming", "acme.flood.pc1", "",
                                   "CID.Incoming\n{\nType=Voice\nPhone=5551234\nName=Flood\n}\n");
  QUdpSocket flood;
  for (int i = 0; i < 300; ++i) {
    flood.writeDatagram(call.data(), static_cast<qint64>(call.size()),
                        QHostAddress(QHostAddress::LocalHost), rig.Port());
    // Now and then a short pause, so the socket's receive buffer takes every datagram.
    if (i % 50 == 49) Spin(20);
  }
  ASSERT_TRUE(rig.Sync("after flood"));
  const int burst = TableDefault("NetworkCalls", "Burst").empty()
                        ? -1
                        : std::stoi(TableDefault("NetworkCalls", "Burst"));
  EXPECT_EQ(rig.Sent("Message.Display").size(), static_cast<std::size_t>(burst));
  std::vector<std::string> drops;
  for (const XapMessage& m : rig.Sent("Homeseer.Event"))
    if (m.GetItem("Event.Log", "Data").find("Calls from the xAP network dropped") !=
        std::string::npos)
      drops.push_back(m.GetItem("Event.Log", "Data"));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_NE(drops[0].find("acme.flood.pc1 at 127.0.0.1"), std::string::npos) << drops[0];
}

// Sends an empty datagram, a short binary one, a 60 KiB header with no end, a message with two
// Echo.Query blocks, and a CRLF message without v, hop or uid. The only requirement is that the
// Sync echo after them is still answered.
TEST(XapRequestLoopback, BadInputDoesNotStopTheNextMessage) {
  Rig rig;
  ASSERT_TRUE(rig.handler);
  SendUdp(rig.Port(), "");
  SendUdp(rig.Port(), std::string("\x00\xff\x01junk", 7));
  SendUdp(rig.Port(), "xap-header\n{\n" + std::string(60 * 1024, '\xA7'));
  SendUdp(rig.Port(), Message("WDT.Echo", "a.b.c", "",
                              "Echo.Query\n{\nQuery=a\n}\nEcho.Query\n{\nQuery=b\n}\n"));
  SendUdp(rig.Port(),
          "xap-header\r\n{\r\nclass=WDT.Echo\r\nsource=a.b.c\r\n}\r\nEcho.Query\r\n{\r\nQuery="
          "c\r\n}\r\n");
  ASSERT_TRUE(rig.Sync("done"));
}

}  // namespace

namespace {
// The program started with the given [Interface] Hub value and a hub port of the test's own.
struct HubRig {
  QTemporaryDir home;
  std::vector<std::unique_ptr<QUdpSocket>> ports;
  quint16 hubPort = 0;
  std::unique_ptr<Application> app;

  // An empty hub value leaves out the Hub= line, so the program's default applies. With
  // holdHubPort set, the test keeps the hub port bound so the program finds it busy.
  HubRig(const std::string& hub, bool holdHubPort) {
    QDir().mkpath(home.path() + "/Config");
    std::ofstream(home.path().toStdString() + "/Config/vynXap.ini", std::ios::binary)
        << "[Interface]\r\nBroadcastAddress=127.0.0.1\r\nInterfaceAddress=127.0.0.1\r\n"
        << (hub.empty() ? "" : "Hub=" + hub + "\r\n");
    Application::Options o;
    o.home = home.path().toStdString();
    o.headless = false;
    // The port search starts at 53000, and this port becomes the program's remote (hub) port.
    hubPort = TakeUdpPorts(1, ports, 53000);
    if (!holdHubPort) ports.clear();
    o.xapTiming.remotePort = hubPort;
    o.xapTiming.receiveDelayMs = 5;
    std::vector<std::unique_ptr<QUdpSocket>> taken;
    o.xapTiming.firstPort = TakeUdpPorts(4, taken);
    taken.clear();
    const quint16 clientPort = TakeUdpPorts(1, taken, 54000);
    taken.clear();
    o.clientStoreFile = home.path().toStdString() + "/clients.ini";
    std::ofstream(o.clientStoreFile)
        << "[Options]\nLocalPort=" << clientPort << "\nRemotePort=" << clientPort << "\n";
    app = std::make_unique<Application>(o);
    // The result of Start is not checked here; the tests check XapReady instead.
    app->Start();
  }
};

// A listener's heartbeat whose port value tells the hub where to forward messages for that
// listener.
std::string Heartbeat(quint16 port) {
  return "xap-hbeat\r\n{\r\nv=12\r\nhop=1\r\nuid=FF777700\r\nclass=xap-hbeat.alive\r\n"
         "source=acme.listener.pc1\r\ninterval=60\r\nport=" +
         std::to_string(port) + "\r\n}\r\n";
}

// True when any caught message has class cls and an item section/item equal to value.
bool Heard(const UdpCollector& c, const std::string& cls, const std::string& section,
           const std::string& item, const std::string& value) {
  for (const std::string& text : c.messages) {
    XapMessage m;
    m.FromXap(text);
    if (m.CompareClass(cls) && m.GetItem(section, item) == value) return true;
  }
  return false;
}
}  // namespace

// The hub runs for the default, auto and On only when its port is free; it never runs for off;
// auto and on both step back when the port is already held.
TEST(XapHubLoopback, HubStartsOnlyWhenAllowedAndThePortIsFree) {
  struct Row {
    const char* name;
    std::string hub;
    bool held;
    bool runs;
  };
  const Row rows[] = {{"default is auto", "", false, true},
                      {"auto", "auto", false, true},
                      {"on", "On", false, true},
                      {"off", "off", false, false},
                      {"auto steps back for a running hub", "auto", true, false},
                      {"on steps back for a running hub", "on", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HubRig rig(row.hub, row.held);
    ASSERT_TRUE(rig.app->XapReady());
    EXPECT_EQ(rig.app->Hub() != nullptr, row.runs);
  }
}

TEST(XapHubLoopback, ApplicationThatOnlyHeartbeatsHearsTheProgramAndIsAnswered) {
  HubRig rig("auto", false);
  ASSERT_TRUE(rig.app->XapReady());
  ASSERT_NE(rig.app->Hub(), nullptr);
  UdpCollector listener;
  SendUdp(rig.hubPort, Heartbeat(listener.Port()));
  // Registered: the program by its own heartbeat, the listener by its.
  ASSERT_TRUE(WaitFor([&] { return rig.app->Hub()->Table().Size() == 2; }));

  // Another device's call reaches the program through the hub; its announcement reaches
  // the listener the same way.
  SendUdp(rig.hubPort, Message("CID.Incoming", "acme.phone.pc1", "",
                               "CID.Incoming\n{\nType=Voice\nPhone=5551234\nName=Smith\n}\n"));
  EXPECT_TRUE(WaitFor(
      [&] { return Heard(listener, "Message.Display", "Display.Text", "Line2", "Smith"); }));
  // A request of the listener is answered to it.
  SendUdp(rig.hubPort, Echo("through-the-hub"));
  EXPECT_TRUE(WaitFor(
      [&] { return Heard(listener, "WDT.Echo", "Echo.Response", "Response", "through-the-hub"); }));
}
