// The NCID call source against an NCID server of the test (and against our own server) on
// 127.0.0.1: calls taken, log lines ignored, reconnection, keep-alives and hostile servers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NcidPeers.h"
#include "ncid/NcidServer.h"
#include "ncid/NcidSource.h"

namespace {

using Received = std::pair<std::string, std::string>;  // number, name

struct SourceRig {
  explicit SourceRig(quint16 port) {
    source = std::make_unique<NcidSource>("127.0.0.1", port,
                                          [this](const std::string& l) { log.push_back(l); });
    source->SetRetryIntervals(10, 80);
    source->SetKeepAliveInterval(60000);
    source->SetConnectTimeout(2000);
    // callReceived carries only live CID: lines. callHeard also carries calls taken late from a
    // server's call log, which is why the last test can see three heard calls but only one
    // received call.
    QObject::connect(source.get(), &NcidSource::callReceived,
                     [this](const std::string& number, const std::string& name) {
                       calls.emplace_back(number, name);
                     });
    QObject::connect(source.get(), &CallerIdSource::callHeard,
                     [this](const CallerIdCall& call) { heard.push_back(call); });
  }
  // Counts log lines that contain part anywhere; a line that holds part twice still counts once.
  int LogCount(const std::string& part) const {
    int n = 0;
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  std::string LogText() const {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
  }

  std::unique_ptr<NcidSource> source;
  std::vector<Received> calls;
  std::vector<CallerIdCall> heard;
  std::vector<std::string> log;
};

// Listens on port 0 to get a free loopback port, then returns after the QTcpServer is destroyed.
// Nothing listens on the port any more, so a connect to it is refused, as
// FirstConnectFailureIsLoggedOnce expects.
quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  return probe.serverPort();
}

// A complete CID: line, ending in CR LF, that the source should turn into ("5551234567", "Joe").
const std::string kCid =
    "CID: *DATE*07052026*TIME*2230*LINE*-*NMBR*5551234567*MESG*NONE*NAME*Joe*\r\n";

// The greeting holds CIDLOG:, 2xx and 300 lines; none of them may yield a call. The line ending in
// a bare LF must still be taken. In the hostile line, \x01 and \x7f are dropped from the number,
// giving "12", while the escape byte in the name becomes a space, giving "A [2Jb".
TEST(NcidSource, TakesLiveCallsAndIgnoresTheLogAndOtherLines) {
  TestNcidServer server;
  server.greeting =
      "200 NCID Server: test\r\n210 API 1.0 Feature Set 1\r\n"
      "CIDLOG: *DATE*07042026*TIME*1200*LINE*-*NMBR*111*MESG*NONE*NAME*Old*\r\n"
      "CIDLOG: *DATE*07042026*TIME*1201*LINE*-*NMBR*222*MESG*NONE*NAME*Older*\r\n"
      "250 End of call log\r\n300 End of connection startup\r\n";
  ASSERT_TRUE(server.Listen());
  SourceRig rig(server.Port());
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return rig.source->Connected() && server.Connected() == 1; }));
  EXPECT_EQ(rig.source->StateText(),
            "NCID source connected to 127.0.0.1:" + std::to_string(server.Port()));

  server.Broadcast(kCid);
  server.Broadcast("CIDINFO: *LINE*-*RING*2*TIME*2230*\r\nMSG: hello\r\n\r\n");
  server.Broadcast("CID: *DATE*07052026*TIME*2231*LINE*-*NMBR*NO-NUMBER*MESG*NONE*NAME*PRIVATE*\n");
  server.Broadcast(
      "CID: *DATE*07052026*TIME*2231*LINE*-*NMBR*\x01"
      "12\x7f*MESG*NONE*NAME*A\x1b[2Jb*\r\n");
  ASSERT_TRUE(WaitFor([&] { return rig.calls.size() >= 3; }));
  // Gives any further, unexpected call time to arrive before the exact comparison.
  Spin(30);
  const std::vector<Received> expected = {
      {"5551234567", "Joe"}, {"NO-NUMBER", "PRIVATE"}, {"12", "A [2Jb"}};
  EXPECT_EQ(rig.calls, expected);
  EXPECT_EQ(server.received, "");  // keep-alives only, and none due yet
  EXPECT_EQ(rig.LogCount("connected to 127.0.0.1:"), 1) << rig.LogText();
  // Ignored lines, CIDINFO: and MSG: included, add nothing to the log; only the connect line is
  // there.
  EXPECT_EQ(rig.log.size(), 1u) << rig.LogText();
}

TEST(NcidSource, SendsNothingButKeepAlives) {
  TestNcidServer server;
  ASSERT_TRUE(server.Listen());
  SourceRig rig(server.Port());
  // Every keep-alive is a single LF, so after three bytes the whole of received must be newlines.
  rig.source->SetKeepAliveInterval(15);
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return server.received.size() >= 3; }));
  EXPECT_EQ(server.received, std::string(server.received.size(), '\n'));
}

TEST(NcidSource, ReconnectsAfterTheServerRestarts) {
  TestNcidServer server;
  ASSERT_TRUE(server.Listen());
  const quint16 port = server.Port();
  SourceRig rig(port);
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return server.Connected() == 1; }));
  server.Broadcast(kCid);
  ASSERT_TRUE(WaitFor([&] { return rig.calls.size() == 1; }));

  server.Stop();
  ASSERT_TRUE(WaitFor([&] { return rig.LogCount("lost the link to 127.0.0.1:") == 1; }))
      << rig.LogText();
  // With retry intervals of 10 and 80 several attempts fail here. The three log lines checked at
  // the end (connected, lost, connected) show that these failures add no log line after a loss.
  Spin(300);  // several failed attempts while the server is down
  EXPECT_FALSE(rig.source->Connected());
  // Waiting to reconnect or in the middle of an attempt: trying, either way.
  EXPECT_EQ(rig.source->State().phase, LinkPhase::Trying) << rig.source->StateText();

  // Listens again on the same port, because the source keeps retrying the address it was given.
  ASSERT_TRUE(server.Listen(port));
  ASSERT_TRUE(WaitFor([&] { return server.Connected() == 1; }, 5000)) << rig.LogText();
  server.Broadcast(kCid);
  ASSERT_TRUE(WaitFor([&] { return rig.calls.size() == 2; }));
  EXPECT_EQ(rig.LogCount("connected to 127.0.0.1:"), 2) << rig.LogText();
  EXPECT_EQ(rig.LogCount("lost the link"), 1) << rig.LogText();
  EXPECT_EQ(rig.log.size(), 3u) << rig.LogText();
}

TEST(NcidSource, FirstConnectFailureIsLoggedOnce) {
  const quint16 port = ClosedPort();
  SourceRig rig(port);
  rig.source->Start();
  // Retries run throughout the 300 ms, yet the refusal appears only once in the log.
  Spin(300);
  EXPECT_EQ(rig.LogCount("cannot connect to 127.0.0.1:" + std::to_string(port) +
                         " (Connection refused); retrying"),
            1)
      << rig.LogText();
  EXPECT_EQ(rig.log.size(), 1u) << rig.LogText();

  TestNcidServer server;
  ASSERT_TRUE(server.Listen(port));
  ASSERT_TRUE(WaitFor([&] { return rig.source->Connected(); }, 5000));
  EXPECT_EQ(rig.LogCount("connected to"), 1) << rig.LogText();

  rig.source->Stop();
  EXPECT_FALSE(rig.source->Connected());
  Spin(100);
  // Stop logs nothing, so the count stays at the two lines: the refusal and the connect.
  EXPECT_EQ(rig.log.size(), 2u) << rig.LogText();  // a stop is no loss
  EXPECT_EQ(rig.source->StateText().rfind("NCID source stopped", 0), 0u);
}

// A listener whose backlog is full: the connect gets no answer at all.
TEST(NcidSource, ConnectWithoutAnswerTimesOutAndRetries) {
  // A raw socket listens with a backlog of 0 and never accepts. The three fillers take the queue,
  // so the source's connect below gets no answer at all rather than a refusal. The socket is bound
  // to port 0, so getsockname tells which port it got.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const quint16 port = ntohs(a.sin_port);
  std::vector<std::unique_ptr<SilentClient>> fillers;
  for (int i = 0; i < 3; ++i) fillers.push_back(std::make_unique<SilentClient>(port, false));
  Spin(20);

  SourceRig rig(port);
  // The 50 ms timeout shows up in the log text, "no answer within 50 ms".
  rig.source->SetConnectTimeout(50);
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return !rig.log.empty(); }));
  EXPECT_EQ(rig.LogCount("no answer within 50 ms"), 1) << rig.LogText();
  EXPECT_FALSE(rig.source->Connected());
  ::close(fd);
}

TEST(NcidSource, EndlessLineDoesNotStallIt) {
  TestNcidServer server;
  ASSERT_TRUE(server.Listen());
  SourceRig rig(server.Port());
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return server.Connected() == 1; }));
  const std::string junk(64 * 1024, 'x');
  // 32 writes of 64 KiB make 2 MiB without a line end. Spin(1) between the writes lets the source
  // read, so the data does not all pile up in the socket buffers.
  for (int i = 0; i < 32; ++i) {  // 2 MB without a line end
    server.Broadcast(junk);
    Spin(1);
  }
  // The CR LF ends the junk line and the CID: line that follows must still be taken.
  server.Broadcast("\r\n" + kCid);
  ASSERT_TRUE(WaitFor([&] { return rig.calls.size() == 1; }, 5000)) << rig.LogText();
  EXPECT_EQ(rig.calls[0], Received("5551234567", "Joe"));
  // A line just over the limit right after is dropped too, without another log line.
  server.Broadcast(std::string(4097, 'y') + "\r\n" + kCid);
  ASSERT_TRUE(WaitFor([&] { return rig.calls.size() == 2; }));
  EXPECT_EQ(rig.LogCount("over 4096 bytes"), 1) << rig.LogText();
  EXPECT_TRUE(rig.source->Connected());
}

TEST(NcidSource, StopFromTheSlotEndsTheCalls) {
  TestNcidServer server;
  ASSERT_TRUE(server.Listen());
  SourceRig rig(server.Port());
  // Qt calls slots in the order they were connected. The rig's recording slot therefore runs
  // before this Stop, and exactly one of the three calls is kept. accepted staying at 1 shows that
  // Stop also ends the retries.
  QObject::connect(rig.source.get(), &NcidSource::callReceived, [&] { rig.source->Stop(); });
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return server.Connected() == 1; }));
  server.Broadcast(kCid + kCid + kCid);
  ASSERT_TRUE(WaitFor([&] { return !rig.calls.empty(); }));
  Spin(100);
  EXPECT_EQ(rig.calls.size(), 1u);
  EXPECT_FALSE(rig.source->Connected());
  EXPECT_EQ(server.accepted, 1);
}

TEST(NcidSource, TakesCallsFromOurOwnServer) {
  // The server writes call times as local time, so TZ is fixed to UTC.
  setenv("TZ", "UTC0", 1);
  tzset();
  ncid::NcidServerConfig config;
  config.listen = "127.0.0.1:0";
  CompletedCall old;
  old.number = "111";
  old.name = "Old call";
  // The call log is answered through a queued invoke, as the call history does. old is captured by
  // reference and lives to the end of the test.
  NcidServer server(config,
                    [&](int, QObject* context, NcidServer::LogDone done) {
                      QMetaObject::invokeMethod(
                          context, [&, done] { done({old}, true); }, Qt::QueuedConnection);
                    },
                    {});
  server.SetHelloWait(10);
  ASSERT_TRUE(server.Start());
  SourceRig rig(server.Port());
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 1; }));
  Spin(50);  // the log has been sent and ignored

  CompletedCall call;
  call.number = "5551234567";
  // A * inside the name would split fields, so it must arrive as a space: "Joe Smith".
  call.name = "Joe*Smith";
  server.SendCall(call);
  // A withheld call with no number goes out as NO-NUMBER and PRIVATE. As heard, it reads as no
  // number (Unavailable) and the name "Unknown" (Withheld).
  call.number.clear();
  call.namedBy = NamedBy::Withheld;
  server.SendCall(call);
  ASSERT_TRUE(WaitFor([&] { return rig.calls.size() == 2; }));
  EXPECT_EQ(rig.calls[0], Received("5551234567", "Joe Smith"));
  EXPECT_EQ(rig.calls[1], Received("NO-NUMBER", "PRIVATE"));
  // The same calls as the program names them: NCID's words read as every source's.
  ASSERT_EQ(rig.heard.size(), 2u);
  EXPECT_EQ(rig.heard[0].number, "5551234567");
  EXPECT_EQ(rig.heard[0].source, CallSource::Ncid);
  EXPECT_EQ(rig.heard[1].number, "");
  EXPECT_EQ(rig.heard[1].numberAbsence, Absence::Unavailable);
  EXPECT_EQ(rig.heard[1].name, "Unknown");
  EXPECT_EQ(rig.heard[1].nameAbsence, Absence::Withheld);
}

// A server that goes silent without closing is found dead by the kernel within 90 s: the
// connection asks for keep-alive probes and a limit on unanswered data.
TEST(NcidSource, SilentServerIsFoundWithinNinetySeconds) {
  TestNcidServer server;
  ASSERT_TRUE(server.Listen());
  SourceRig rig(server.Port());
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return rig.source->Connected(); }));
  const int fd = static_cast<int>(rig.source->Descriptor());
  // Reads an int socket option. If getsockopt fails, the value stays 0, which fails the EXPECT_GT
  // checks below.
  auto option = [fd](int level, int name) {
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(fd, level, name, &value, &size);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
  // Idle time plus interval times probe count must stay within 90 s. TCP_USER_TIMEOUT is in
  // milliseconds, hence the limit of 90000.
  const int probes = option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GT(idle, 0);
  EXPECT_LE(idle + probes, 90);
  EXPECT_GT(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
  EXPECT_LE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 90000);
}

// The call log a server re-sends at each connection start gives the calls rung while the
// link was down: taken late, at their own time, once; the first connection's log is history.
TEST(NcidSource, CallsRungWhileTheLinkWasDownAreTakenLateFromTheCallLogOnce) {
  setenv("TZ", "UTC0", 1);
  tzset();
  // Builds CID: or CIDLOG: lines for one fixed date. at() below adds hours and minutes to a fixed
  // base time that must match that date under UTC.
  auto line = [](const char* type, const char* time, const char* number, const char* name) {
    return std::string(type) + ": *DATE*12052026*TIME*" + time + "*LINE*-*NMBR*" + number +
           "*MESG*NONE*NAME*" + name + "*\r\n";
  };
  auto greeting = [](const std::string& log) {
    return "200 Server: test ncidd\r\n210 API 1.0 Feature Set 1\r\n" + log +
           "250 End of call log\r\n300 End of connection startup\r\n";
  };
  // The log at the first connection is history only: its two calls are never heard, and only the
  // live 1430 call is.
  const std::string history =
      line("CIDLOG", "0900", "5550001", "OLD ONE") + line("CIDLOG", "1000", "5550002", "OLD TWO");
  TestNcidServer server;
  server.greeting = greeting(history);
  ASSERT_TRUE(server.Listen());
  const quint16 port = server.Port();
  SourceRig rig(port);
  rig.source->Start();
  ASSERT_TRUE(WaitFor([&] { return server.Connected() == 1; }));
  server.Broadcast(line("CID", "1430", "5550003", "LIVE"));
  ASSERT_TRUE(WaitFor([&] { return rig.heard.size() == 1; }));
  EXPECT_FALSE(rig.heard[0].late);

  // Down while two calls ring; back with them in its log.
  server.Stop();
  ASSERT_TRUE(WaitFor([&] { return rig.LogCount("lost the link") == 1; })) << rig.LogText();
  // The new log repeats the 1430 call that was already heard live, then adds a withheld call at
  // 1431 and a missed call at 1432. Only those last two become late heard calls, giving three
  // heard in all.
  server.greeting = greeting(history + line("CIDLOG", "1430", "5550003", "LIVE") +
                             line("CIDLOG", "1431", "PRIVATE", "PRIVATE") +
                             line("CIDLOG", "1432", "5550005", "MISSED"));
  ASSERT_TRUE(server.Listen(port));
  ASSERT_TRUE(WaitFor([&] { return rig.heard.size() == 3; }, 5000)) << rig.LogText();
  const auto at = [](int hour, int minute) {
    return std::chrono::system_clock::from_time_t(1796428800 + hour * 3600 + minute * 60);
  };
  EXPECT_TRUE(rig.heard[1].late);
  // The number PRIVATE in a log line is read as a withheld number.
  EXPECT_EQ(rig.heard[1].numberAbsence, Absence::Withheld);
  EXPECT_EQ(rig.heard[1].time, at(14, 31));
  EXPECT_TRUE(rig.heard[2].late);
  EXPECT_EQ(rig.heard[2].number, "5550005");
  EXPECT_EQ(rig.heard[2].time, at(14, 32));
  // Late calls come only through callHeard, so callReceived still has the single live call.
  EXPECT_TRUE(rig.calls.size() == 1) << "late calls are not live CID lines";
  ASSERT_TRUE(WaitFor([&] { return rig.LogCount("took 2 calls rung while the link") == 1; }))
      << rig.LogText();

  // The same log again after another restart gives nothing new.
  server.Stop();
  ASSERT_TRUE(WaitFor([&] { return rig.LogCount("lost the link") == 2; })) << rig.LogText();
  ASSERT_TRUE(server.Listen(port));
  ASSERT_TRUE(WaitFor([&] { return server.Connected() == 1; }, 5000));
  // The same log after another reconnect must add no heard call, so the calls already taken stay
  // known across reconnects.
  Spin(100);
  EXPECT_EQ(rig.heard.size(), 3u);
}

}  // namespace
