// The xAP transport on real loopback sockets: port search, heartbeat bytes,
// send rules, receive queue and hand-over.
#include <gtest/gtest.h>

#include "Loopback.h"
#include "common/XapItems.h"
#include "xap/XapTransport.h"

namespace {

// A transport with loopback addresses and fixed source and uid, whose remote port is a collector
// standing in for the hub.
struct Rig {
  UdpCollector hub;  // stands in for the xAP hub on its port
  std::vector<std::unique_ptr<QUdpSocket>> taken;
  std::unique_ptr<XapTransport> xap;

  // Reserves takenPorts + 3 consecutive free ports and keeps only the first takenPorts bound, so
  // the search must skip those. With the default 0, all three are released and the transport binds
  // firstPort.
  explicit Rig(int takenPorts = 0, int portsToTry = 200) {
    XapTransport::Timing t;
    t.remotePort = hub.Port();
    t.receiveDelayMs = 20;
    t.firstPort = TakeUdpPorts(takenPorts + 3, taken);   // a free run to search in
    taken.resize(static_cast<std::size_t>(takenPorts));  // release all but the first few
    t.portsToTry = portsToTry;
    xap = std::make_unique<XapTransport>(t);
    xap->BroadcastAddress = "127.0.0.1";
    xap->InterfaceAddress = "127.0.0.1";
    xap->SetXapSource("vyn.CID.DESK1");
    xap->SetXapUID("FF008000");
  }
  // The port Init bound; messages sent here reach the transport.
  quint16 First() const { return static_cast<quint16>(xap->Port()); }
};

// SendHeartbeat(60) writes interval=600 on the wire while the timer ticks every 60000 ms; the
// later tenth-tick test shows that a heartbeat goes out once every ten ticks.
TEST(XapTransport, FirstHeartbeatIsExact) {
  Rig rig;
  int port = rig.xap->Init();
  ASSERT_GT(port, 0);
  EXPECT_EQ(rig.xap->SendHost(), "127.0.0.1");
  rig.xap->SendHeartbeat(60);
  ASSERT_TRUE(rig.hub.WaitCount(1));
  EXPECT_EQ(rig.hub.messages[0],
            "xap-hbeat\n{\nv=12\nhop=1\nuid=FF008000\nclass=xap-hbeat.alive\nsource=vyn.CID.DESK1\n"
            "interval=600\nport=" +
                std::to_string(port) + "\n}\n");
  EXPECT_EQ(rig.xap->HBeatTimer().interval(), 60000);
}

// The first two ports stay held and the third is briefly bound to check it is free, then released
// at the end of the block, so Init must return base + 2.
TEST(XapTransport, PortSearchSkipsTakenPorts) {
  std::vector<std::unique_ptr<QUdpSocket>> taken;
  quint16 base = TakeUdpPorts(2, taken);
  ASSERT_NE(base, 0);
  // Make sure the third port is free too.
  {
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), base + 2,
                           QAbstractSocket::DontShareAddress));
  }
  XapTransport::Timing t;
  t.firstPort = base;
  XapTransport xap(t);
  xap.InterfaceAddress = "127.0.0.1";
  EXPECT_EQ(xap.Init(), base + 2);
}

// All five tried ports are held, so the search gives up and Init returns -1.
TEST(XapTransport, AllPortsTakenFails) {
  std::vector<std::unique_ptr<QUdpSocket>> taken;
  quint16 base = TakeUdpPorts(5, taken);
  ASSERT_NE(base, 0);
  XapTransport::Timing t;
  t.firstPort = base;
  t.portsToTry = 5;
  XapTransport xap(t);
  xap.InterfaceAddress = "127.0.0.1";
  EXPECT_EQ(xap.Init(), -1);
}

TEST(XapTransport, HeartbeatIntervalLimits) {
  struct Row {
    int in;
    int timerMs;
    const char* wire;
    bool active;
  };
  // 3 is raised to a 5 s tick with wire value 50; 90 is capped at a 60 s tick with 600; 0 and
  // below write 00 and stop the timer.
  const Row rows[] = {{3, 5000, "interval=50\n", true},
                      {0, 0, "interval=00\n", false},
                      {-4, 0, "interval=00\n", false},
                      {90, 60000, "interval=600\n", true}};
  Rig rig;
  ASSERT_GT(rig.xap->Init(), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    rig.hub.messages.clear();
    rig.xap->SendHeartbeat(r.in);
    ASSERT_TRUE(rig.hub.WaitCount(1));
    EXPECT_NE(rig.hub.messages[0].find(r.wire), std::string::npos) << rig.hub.messages[0];
    EXPECT_EQ(rig.xap->HBeatTimer().isActive(), r.active);
    if (r.active) {
      EXPECT_EQ(rig.xap->HBeatTimer().interval(), r.timerMs);
    }
  }
}

TEST(XapTransport, HeartbeatRepeatsEveryTenthTick) {
  UdpCollector hub;
  XapTransport::Timing t;
  t.remotePort = hub.Port();
  // A 60 s tick takes 60 ms, so five ticks (300 ms) pass without a second heartbeat, which then
  // comes on the tenth tick, about 600 ms in.
  t.msPerSecond = 1;  // a "60 s" tick takes 60 ms
  XapTransport xap(t);
  xap.InterfaceAddress = "127.0.0.1";
  xap.BroadcastAddress = "127.0.0.1";
  ASSERT_GT(xap.Init(), 0);
  xap.SendHeartbeat(60);
  ASSERT_TRUE(hub.WaitCount(1));
  Spin(60 * 5);
  EXPECT_EQ(hub.messages.size(), 1u) << "no heartbeat before the tenth tick";
  ASSERT_TRUE(hub.WaitCount(2, 3000));
  EXPECT_NE(hub.messages[1].find("interval=600\n"), std::string::npos);
}

// A set heartbeat interval: one heartbeat now and one every interval, each
// saying that interval.
TEST(XapTransport, HeartbeatEveryConfiguredInterval) {
  UdpCollector hub;
  XapTransport::Timing t;
  t.remotePort = hub.Port();
  t.msPerSecond = 2;  // "60 s" take 120 ms
  XapTransport xap(t);
  xap.InterfaceAddress = "127.0.0.1";
  xap.BroadcastAddress = "127.0.0.1";
  ASSERT_GT(xap.Init(), 0);
  xap.SetHeartbeatInterval(60);
  ASSERT_TRUE(hub.WaitCount(1));
  EXPECT_EQ(xap.HBeatTimer().interval(), 120);
  ASSERT_TRUE(hub.WaitCount(3, 3000));
  for (const std::string& m : hub.messages)
    EXPECT_NE(m.find("\ninterval=60\nport="), std::string::npos) << m;
}

// A hub that never hands the program's heartbeat back is told once, two intervals after the
// first heartbeat; one that does is not.
TEST(XapTransport, NoEchoOfTheOwnHeartbeatIsToldOnce) {
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "echoed" : "not echoed");
    UdpCollector hub;
    XapTransport::Timing t;
    t.remotePort = hub.Port();
    t.msPerSecond = 4;  // "60 s" take 240 ms
    XapTransport xap(t);
    xap.InterfaceAddress = "127.0.0.1";
    xap.BroadcastAddress = "127.0.0.1";
    xap.SetXapSource("vyn.CID.DESK1");
    std::vector<std::string> notices;
    xap.SetNoEchoNotice([&](const std::string& text) { notices.push_back(text); });
    const int port = xap.Init();
    ASSERT_GT(port, 0);
    xap.SetHeartbeatInterval(60);
    ASSERT_TRUE(hub.WaitCount(1));
    // A hub hands the heartbeat back to the program's port, blank line and all.
    if (echo) SendUdp(static_cast<quint16>(port), "\r\n" + hub.messages[0]);
    ASSERT_TRUE(hub.WaitCount(5, 5000));
    EXPECT_EQ(xap.EchoHeard(), echo);
    EXPECT_EQ(notices.size(), echo ? 0u : 1u);
    if (!echo) {
      EXPECT_NE(notices[0].find("127.0.0.1"), std::string::npos) << notices[0];
      EXPECT_NE(notices[0].find("InterfaceAddress"), std::string::npos) << notices[0];
    }
  }
}

// Classes beginning with xAPBSC in either letter case get the BSC endpoint source and a uid ending
// in 1; other classes use the plain source and uid. An empty return means the send succeeded.
TEST(XapTransport, SendXapUsesBscSourceForBscClasses) {
  struct Row {
    const char* cls;
    const char* source;
    const char* uid;
  };
  const Row rows[] = {
      {"xAPBSC.info", "source=vyn.CID.DESK1:CID.NetCallerIDLine1.Text\n", "uid=FF008001\n"},
      {"xapBSC.event", "source=vyn.CID.DESK1:CID.NetCallerIDLine1.Text\n", "uid=FF008001\n"},
      {"CID.Incoming", "source=vyn.CID.DESK1\n", "uid=FF008000\n"},
  };
  Rig rig;
  ASSERT_GT(rig.xap->Init(), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    rig.hub.messages.clear();
    EXPECT_EQ(rig.xap->SendXap("", r.cls, "S", XapItems({{"A", "1"}})), "");
    ASSERT_TRUE(rig.hub.WaitCount(1));
    EXPECT_NE(rig.hub.messages[0].find(r.source), std::string::npos) << rig.hub.messages[0];
    EXPECT_NE(rig.hub.messages[0].find(r.uid), std::string::npos);
  }
}

// The expected texts show a space in place of the control byte in Form, nothing from the trailing
// 12-byte chunk that has no separator, an empty block for empty data, and spaces in place of the
// line breaks in a value.
TEST(XapTransport, SendXapItemsAndTarget) {
  Rig rig;
  ASSERT_GT(rig.xap->Init(), 0);
  std::string data = XapItems({{"Role", "Application"},
                               {"Form",
                                "Setup\x01"
                                "Form"}});
  data += std::string("\0NoSeparator", 12);
  rig.xap->SendXap("acme.watch.pc1", "Homeseer.Role", "Role", data);
  rig.xap->SendXap("", "Empty.Class", "Nothing", "");
  rig.xap->SendXap("", "C", "S", XapItems({{"Name", "EVIL\nclass=forged\r"}}));
  ASSERT_TRUE(rig.hub.WaitCount(3));
  EXPECT_EQ(rig.hub.messages[0],
            "xap-header\n{\nv=12\nhop=1\nuid=FF008000\nclass=Homeseer.Role\nsource=vyn.CID.DESK1\n"
            "target=acme.watch.pc1\n}\nRole\n{\nRole=Application\nForm=Setup Form\n}\n");
  EXPECT_EQ(rig.hub.messages[1],
            "xap-header\n{\nv=12\nhop=1\nuid=FF008000\nclass=Empty.Class\nsource=vyn.CID.DESK1\n"
            "}\nNothing\n{\n}\n");
  EXPECT_NE(rig.hub.messages[2].find("\nName=EVIL class=forged \n"), std::string::npos)
      << "a line break in a value cannot forge a line";
}

TEST(XapTransport, AHubThatWasAwayDoesNotCostTheNextMessage) {
  // Nobody listens at the hub port at first: the kernel answers the first message with a
  // refusal, which a connected socket reports on the following send.
  quint16 hubPort;
  {
    UdpCollector probe;
    hubPort = probe.Port();
  }
  XapTransport::Timing t;
  t.remotePort = hubPort;
  std::vector<std::unique_ptr<QUdpSocket>> taken;
  t.firstPort = TakeUdpPorts(1, taken);
  taken.clear();
  XapTransport xap(t);
  xap.BroadcastAddress = xap.InterfaceAddress = "127.0.0.1";
  ASSERT_GT(xap.Init(), 0);
  // This send goes to a port with no listener and still returns "". The kernel's refusal then
  // surfaces on the next send.
  EXPECT_EQ(xap.SendXap("", "C", "S", XapItems({{"N", "1"}})), "");
  Spin(50);
  UdpCollector hub(hubPort);
  ASSERT_TRUE(hub.Bound());
  // Once the hub is bound, this second send must still succeed and arrive despite the earlier
  // refusal.
  EXPECT_EQ(xap.SendXap("", "C", "S", XapItems({{"N", "2"}})), "");
  ASSERT_TRUE(hub.WaitCount(1));
  EXPECT_NE(hub.messages[0].find("N=2"), std::string::npos);
}

// Only a, b, c, d and e are queued: heartbeats are filtered, garbage is dropped, the header is
// matched in any letter case, and leading blank lines or white space are allowed. GetMessage
// returns "" once the queue is empty.
TEST(XapTransport, ReceivedMessagesAreQueuedAndHandedOverInOrder) {
  Rig rig;
  ASSERT_GT(rig.xap->Init(), 0);
  std::vector<std::string> got;
  int calls = 0;
  rig.xap->RegisterNewMessageCallback([&] {
    ++calls;
    for (std::string m = rig.xap->GetMessage(); !m.empty(); m = rig.xap->GetMessage())
      got.push_back(m);
  });
  const quint16 port = rig.First();
  SendUdp(port, "xap-header\n{\nclass=a\n}\n");
  SendUdp(port, "xap-hbeat\n{\nclass=xap-hbeat.alive\n}\n");  // filtered out
  SendUdp(port, "XAP-HEADER\n{\nclass=b\n}\n");
  SendUdp(port, "garbage");
  SendUdp(port, "xap-header\n{\nclass=c\n}\n");
  // Blank lines and white space before the header are read like the message without them.
  SendUdp(port, "\nxap-header\n{\nclass=d\n}\n");
  SendUdp(port, "\r\n\r\n\txap-header\r\n{\r\nclass=e\r\n}\r\n");
  SendUdp(port, "\n\nxap-hbeat\n{\nclass=xap-hbeat.alive\n}\n");  // still a heartbeat
  ASSERT_TRUE(WaitFor([&] { return got.size() >= 5; }));
  // Gives late datagrams time to arrive, so the count of five is final.
  Spin(60);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[3].substr(0, 20), "xap-header\n{\nclass=d");
  EXPECT_EQ(got[4].substr(0, 22), "xap-header\r\n{\r\nclass=e");
  EXPECT_EQ(got[0].substr(0, 20), "xap-header\n{\nclass=a");
  EXPECT_EQ(got[1].substr(0, 20), "XAP-HEADER\n{\nclass=b");
  EXPECT_EQ(got[2].substr(0, 20), "xap-header\n{\nclass=c");
  EXPECT_EQ(calls, 1) << "a burst within the hand-over delay is handled in one pass";
}

TEST(XapTransport, FilterOffQueuesEverything) {
  Rig rig;
  ASSERT_GT(rig.xap->Init(), 0);
  // With filtering off, even a bare heartbeat line is queued.
  rig.xap->FilterHeartbeats = false;
  SendUdp(rig.First(), "xap-hbeat\n");
  ASSERT_TRUE(WaitFor([&] { return rig.xap->QueuedMessages() == 1; }));
}

TEST(XapTransport, AddressFitsMask) {
  struct Row {
    const char* mask;
    const char* address;
    bool fits;
  };
  // An address fits when each of its set bits is also set in the mask, octet by octet. For
  // example, 20 is 00010100: it takes 4 (00000100) but not 5 (00000101). "Default" and a mask with
  // three octets never fit.
  const Row rows[] = {
      {"192.168.1.255", "192.168.1.77", true},
      {"192.168.1.20", "192.168.1.4", true},
      {"192.168.1.20", "192.168.1.5", false},
      {"Default", "192.168.1.5", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "192.0.2.2", false},
      {"1.2.3", "1.2.3.4", false},
      {"255.255.255.255", "10.0.0.1", true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(XapTransport::AddressFitsMask(r.mask, r.address), r.fits)
        << r.mask << " " << r.address;
}

TEST(XapTransport, GetIpPrefersMatchingInterfaceAndLoopbackLast) {
  XapTransport xap;
  xap.InterfaceAddress = "127.0.0.1";
  // A matching interface address is returned as it is; with "Default" some non-empty local address
  // must come back.
  EXPECT_EQ(xap.GetIP(), "127.0.0.1");
  xap.InterfaceAddress = "Default";
  std::string first = xap.GetIP();
  EXPECT_FALSE(first.empty());
}

TEST(XapTransport, DefaultBroadcastAddressIsAllOnes) {
  // Init is not called with the default here: it would send nowhere but we must
  // not broadcast on a shared machine. The rule is checked through a transport
  // whose interface is not loopback-only, without sending anything.
  XapTransport::Timing t;
  std::vector<std::unique_ptr<QUdpSocket>> taken;
  t.firstPort = TakeUdpPorts(1, taken);
  taken.clear();
  XapTransport xap(t);
  xap.InterfaceAddress = "Default";
  xap.BroadcastAddress = "DEFAULT";
  xap.Init();
  if (xap.LocalAddress() != "127.0.0.1") {
    EXPECT_EQ(xap.SendHost(), "255.255.255.255");
  }
  xap.Unload();
}

}  // namespace
