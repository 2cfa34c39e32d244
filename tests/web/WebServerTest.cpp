// The web server on 127.0.0.1 with raw HTTP clients of the test: authentication, paging,
// limits, hostile requests, live events and slow clients.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "BigHistory.h"
#include "Loopback.h"
#include "history/CallHistory.h"
#include "history/HistoryTable.h"
#include "web/WebServer.h"

namespace {

using namespace std::chrono;

// Runs WebServer on a loopback port and talks to it with raw QTcpSocket clients, reading back the
// bytes it sends. Rig pairs the server with FakeHistory, a 120-call history in memory that answers
// through the event loop, a status the test can change, and a captured log. HistoryWeb wires the
// server to a real CallHistory in a temporary folder instead. Stream holds an open /api/events
// connection and gathers its text, and HalfSent sends a head that never ends. Limits reach the
// server through Rig::Start, which sets them just before starting.
CompletedCall Call(int i, std::string name = {}) {
  CompletedCall c;
  // Call i is i seconds after a fixed base time, so a higher i is newer; its number ends in 1000+i
  // and its name defaults to "Caller i".
  c.time = system_clock::time_point(milliseconds(1783290600000LL + i * 1000LL));
  c.number = "555000" + std::to_string(1000 + i);
  c.displayNumber = c.number;
  c.name = name.empty() ? "Caller " + std::to_string(i) : name;
  c.namedBy = NamedBy::CallerId;
  return c;
}

// The password file of user "ann" (password "s3cret") in dir; its path.
std::string PasswordFile(const QTemporaryDir& dir) {
  // The file name is returned whether or not the write succeeded.
  QFile f(dir.filePath("pw"));
  if (f.open(QIODevice::WriteOnly)) f.write("s3cret\n");
  return f.fileName().toStdString();
}

// A history in memory that answers like CallHistory::Query, from the event loop.
struct FakeHistory {
  std::vector<StoredCall> calls;  // newest first
  int asked = 0;
  // Walks the calls newest first, skips those at or after beforeMs and those whose name lacks the
  // search text, and stops at limit. asked counts every query, so a test can tell whether a
  // request reached the history.
  void Query(const CallQuery& query, QObject* context, const WebServer::CallsDone& done) {
    ++asked;
    std::vector<StoredCall> out;
    for (const StoredCall& c : calls) {
      if (static_cast<int>(out.size()) >= query.limit) break;
      if (query.beforeMs && web::EpochMs(c.time) >= *query.beforeMs) continue;
      if (!query.search.empty() && c.name.find(query.search) == std::string::npos) continue;
      out.push_back(c);
    }
    // The answer is queued on context's event loop instead of given at once, so the server
    // receives it later, as it would from a real history.
    QMetaObject::invokeMethod(
        context, [done, out] { done(out, true); }, Qt::QueuedConnection);
  }
};

// A reply split at its first blank line; status is the code read from the status line.
struct Answer {
  int status = 0;
  std::string head, body;
  // Looks in head and body together.
  bool Has(const std::string& part) const {
    return head.find(part) != std::string::npos || body.find(part) != std::string::npos;
  }
};

struct Rig {
  // The default listens on loopback with port 0, so the system picks a free port, and sets no
  // user.
  explicit Rig(web::WebConfig config = {"127.0.0.1:0", "", ""}) {
    // Index 0 holds Call(119) with id 120 and index 119 holds Call(0) with id 1, so the vector is
    // newest first and ids rise with time.
    for (int i = 0; i < 120; ++i) {
      StoredCall s;
      static_cast<CompletedCall&>(s) = Call(119 - i);
      s.id = 120 - i;
      history.calls.push_back(s);
    }
    // The status callback returns a copy of status each time, so a test can change status and the
    // server sees the new value on its next call.
    server = std::make_unique<WebServer>(
        config,
        [this](const CallQuery& query, QObject* context, WebServer::CallsDone done) {
          history.Query(query, context, done);
        },
        [this] { return status; }, [this](const std::string& line) { log.push_back(line); });
    status.linkOpen = true;
    status.linkState = "open";
    status.version = "9.9";
  }
  bool Start(WebServer::Limits limits = {}) {
    server->SetLimits(limits);
    return server->Start();
  }
  // Sends raw bytes from the loopback address `from` and reads until the server closes (or
  // timeoutMs).
  Answer Get(const std::string& raw, int timeoutMs = 3000, const char* from = "127.0.0.1") {
    QTcpSocket s;
    // Binding the local end chooses which loopback address the server sees as the client, which is
    // how the per-address limits are reached.
    s.bind(QHostAddress(QString::fromLatin1(from)));
    s.connectToHost(QHostAddress::LocalHost, server->Port());
    // A socket that never connects gives an Answer with status 0.
    if (!WaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; })) return {};
    s.write(raw.data(), static_cast<qint64>(raw.size()));
    std::string all;
    // Collects bytes until the server closes the socket or timeoutMs passes, whichever comes
    // first; what arrived by then is parsed either way.
    WaitFor(
        [&] {
          all += s.readAll().toStdString();
          return s.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    all += s.readAll().toStdString();
    Answer a;
    const std::size_t end = all.find("\r\n\r\n");
    a.head = all.substr(0, end);
    if (end != std::string::npos) a.body = all.substr(end + 4);
    // The status is the three digits after "HTTP/1.1 " at bytes 9 to 11; a reply of 12 bytes or
    // fewer leaves 0.
    if (all.size() > 12) a.status = std::atoi(all.substr(9, 3).c_str());
    return a;
  }
  Answer Request(const std::string& target, const std::string& auth = {},
                 const char* from = "127.0.0.1") {
    return Get("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                   (auth.empty() ? "" : "Authorization: " + auth + "\r\n") + "\r\n",
               3000, from);
  }
  std::string LogText() const {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
  }

  FakeHistory history;
  web::WebStatus status;
  std::vector<std::string> log;
  std::unique_ptr<WebServer> server;
};

// A live-event client: the raw stream as it arrives.
struct Stream {
  explicit Stream(quint16 port, bool read = true, const char* from = "127.0.0.1",
                  const std::string& target = "/api/events", const std::string& headers = {}) {
    // With read false the read buffer is one byte and nothing drains it, so the server's writes
    // back up; this builds a client that never reads.
    if (!read) socket.setReadBufferSize(1);
    socket.bind(QHostAddress(QString::fromLatin1(from)));
    socket.connectToHost(QHostAddress::LocalHost, port);
    WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    socket.write(("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n").c_str());
    // Each arrival is appended to text, so WaitText sees the stream grow.
    if (read)
      QObject::connect(&socket, &QTcpSocket::readyRead,
                       [this] { text += socket.readAll().toStdString(); });
  }
  bool WaitFor(const std::function<bool()>& pred, int ms = 3000) { return ::WaitFor(pred, ms); }
  bool WaitText(const std::string& part, int ms = 3000) {
    return WaitFor([&] { return text.find(part) != std::string::npos; }, ms);
  }
  QTcpSocket socket;
  std::string text;
};

// The server over a real call history in a temporary folder, wired as the program does.
struct HistoryWeb {
  // The history file lives under a fresh temporary folder, and queries go straight to
  // CallHistory::Query.
  HistoryWeb() {
    CallHistoryConfig config;
    config.file = CallHistoryFile(home.path().toStdString());
    history = std::make_unique<CallHistory>(config, CallHistory::Log{});
    server = std::make_unique<WebServer>(
        web::WebConfig{"127.0.0.1:0", "", ""},
        [this](const CallQuery& query, QObject* context, WebServer::CallsDone done) {
          history->Query(query, context, std::move(done));
        },
        [] { return web::WebStatus{}; }, WebServer::Log{});
  }
  // A call as the program has it: stored, and told to the page.
  void Ring(const CompletedCall& call) {
    // The call is recorded before the server hears of it, so a stream that reconnects later can
    // find it in the history.
    history->Record(call);
    server->OnCallCompleted(call);
  }
  // The whole answer to GET target.
  std::string Get(const std::string& target) const {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server->Port());
    WaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; });
    s.write(("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n").c_str());
    std::string all;
    WaitFor([&] {
      all += s.readAll().toStdString();
      return s.state() == QAbstractSocket::UnconnectedState;
    });
    return all + s.readAll().toStdString();
  }

  QTemporaryDir home;
  std::unique_ptr<CallHistory> history;
  std::unique_ptr<WebServer> server;
};

// The text of a JSON member written as "name":value, up to the next comma or brace.
std::string Member(const std::string& json, const std::string& name) {
  // The match includes the closing quote and colon, so "next" does not match "nextId".
  const std::size_t at = json.find("\"" + name + "\":");
  if (at == std::string::npos) return {};
  // Skips the two quotes and the colon (name length + 3). In {"next":1000,"nextId":7} the value
  // runs from there to the comma, giving 1000. String values keep their quotes, and a comma or
  // brace inside a string ends the value early.
  const std::size_t from = at + name.size() + 3;
  return json.substr(from, json.find_first_of(",}", from) - from);
}

// ---------------------------------------------------------------- pages and API

TEST(WebServer, ServesThePageWithItsSecurityHeaders) {
  // Checks that the page loads its script by src and has no inline one, matching the
  // Content-Security-Policy that allows only same-origin scripts. The script uses textContent and
  // no innerHTML. A HEAD request with no Host header gets a status and an empty body.
  Rig rig;
  ASSERT_TRUE(rig.Start());
  const Answer page = rig.Request("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.Has("Content-Type: text/html; charset=utf-8"));
  EXPECT_TRUE(page.Has("Content-Security-Policy: default-src 'none'; script-src 'self';"));
  EXPECT_TRUE(page.Has("X-Content-Type-Options: nosniff"));
  EXPECT_TRUE(page.Has("<script src=\"/app.js\" defer></script>"));
  EXPECT_EQ(page.body.find("<script>"), std::string::npos) << "no inline script";
  const Answer js = rig.Request("/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_TRUE(js.Has("text/javascript"));
  EXPECT_TRUE(js.Has("textContent"));
  EXPECT_EQ(js.body.find("innerHTML"), std::string::npos);
  EXPECT_EQ(rig.Request("/app.css").status, 200);
  EXPECT_EQ(rig.Request("/nothing").status, 404);
  const Answer head = rig.Get("HEAD /api/status HTTP/1.1\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // Starting logs the address the page is served at.
  EXPECT_NE(rig.LogText().find("Web page on http://127.0.0.1:"), std::string::npos);
}

TEST(WebServer, PagesThroughTheHistory) {
  Rig rig;
  ASSERT_TRUE(rig.Start());
  // Caller 119, with id 120, is newest. limit=50 returns Caller 119 down to Caller 70, and next is
  // Caller 70's time, the base plus 70 s, read as its 13 digits.
  const Answer first = rig.Request("/api/calls?limit=50");
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(first.Has("application/json"));
  EXPECT_EQ(first.body.find("{\"calls\":[{\"id\":120,"), 0u) << first.body.substr(0, 80);
  const std::size_t at = first.body.find("\"next\":");
  ASSERT_NE(at, std::string::npos);
  const std::string next = first.body.substr(at + 7, 13);
  EXPECT_EQ(next, "1783290670000");  // the time of the 50th call, "Caller 70"
  // Asking before that time starts at Caller 69, which holds id 70.
  const Answer second = rig.Request("/api/calls?limit=50&before=" + next);
  EXPECT_EQ(second.body.find("{\"calls\":[{\"id\":70,"), 0u) << second.body.substr(0, 80);
  // Before the base plus 20 s, only Callers 19 to 0 are left, fewer than 50, so next is null.
  const Answer last = rig.Request("/api/calls?limit=50&before=1783290620000");
  EXPECT_TRUE(last.Has("\"name\":\"Caller 0\""));
  EXPECT_TRUE(last.Has("\"next\":null"));
  // One second after Caller 0's time, given as ISO text, leaves Caller 0 alone.
  const Answer iso = rig.Request("/api/calls?before=2026-07-05T22:30:01Z");
  EXPECT_TRUE(iso.Has("\"name\":\"Caller 0\"") && iso.Has("\"next\":null"));
  EXPECT_FALSE(iso.Has("Caller 1\""));
  // '+' decodes to a space, and only Caller 0's name contains "Caller 0".
  const Answer search = rig.Request("/api/calls?search=Caller+0");
  EXPECT_TRUE(search.Has("\"name\":\"Caller 0\"") && search.Has("\"next\":null"));
  EXPECT_FALSE(search.Has("Caller 1"));
}

// /api/calls over a real call history: the number as received beside the display number,
// the same "number" as the live event of the call, and searches that find the digits
// however they are typed and names in any case.
TEST(WebServer, SearchesTheHistoryByDigitsAndNames) {
  // A real history numbers calls from 1 in record order, so the first call recorded has id 1.
  // Every search form finds it: plain digits, dashes, '+' as a separator, escaped parentheses, a
  // lower-case accented name and the whole name in upper case. The other call never appears.
  HistoryWeb web;
  ASSERT_TRUE(web.history->Enabled());
  CompletedCall call = Call(7, "\xC3\x89milie Durand");
  call.number = "(617) 555-0188";
  call.receivedNumber = "6175550188";
  call.displayNumber = "(617) 555-0188";
  web.history->Record(call);
  web.history->Record(Call(8, "Someone Else"));
  // The records must be flushed before the server starts answering.
  ASSERT_TRUE(web.history->Flush());
  ASSERT_TRUE(web.server->Start());
  const auto request = [&](const std::string& target) { return web.Get(target); };
  const std::string found =
      "{\"calls\":[{\"id\":1,\"time\":\"2026-07-05T22:30:07.000Z\",\"ms\":1783290607000,"
      "\"number\":\"6175550188\",\"display_number\":\"(617) 555-0188\","
      "\"name\":\"\xC3\x89milie Durand\"";
  for (const char* search : {"6175550188", "617-555-0188", "555+0188", "%28617%29+555-0188",
                             "%C3%A9milie", "%C3%89MILIE+DURAND"}) {
    SCOPED_TRACE(search);
    const std::string answer = request(std::string("/api/calls?search=") + search);
    EXPECT_NE(answer.find(found), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Someone Else"), std::string::npos);
  }
  // Digits followed by a letter match nothing and give an empty list.
  EXPECT_NE(request("/api/calls?search=0188x").find("{\"calls\":[],"), std::string::npos);
  // The live event of the call gives the same "number", so the page knows it as one call.
  Stream stream(web.server->Port());
  // The stream opens with a status event. The call given afterwards carries the received digits as
  // number, the same as /api/calls gave.
  ASSERT_TRUE(stream.WaitText("event: status\n"));
  web.server->OnCallCompleted(call);
  EXPECT_TRUE(stream.WaitText("\"number\":\"6175550188\",\"display_number\":\"(617) 555-0188\""))
      << stream.text;
}

// Walking the history one call a page, each page asking for the one after the last call
// of the page before: calls that share a millisecond are each seen once, in order.
TEST(WebServer, PagesOfOneSeeEveryCallOnceWhenCallsShareAMillisecond) {
  // Four bursts of five calls; every call in a burst is built from Call(burst), so all five share
  // one millisecond. Inserting at the front makes want newest first, and within a burst the last
  // one recorded comes first.
  HistoryWeb web;
  std::vector<std::string> want;  // newest first
  for (int burst = 0; burst < 4; ++burst) {
    for (int k = 0; k < 5; ++k) {
      CompletedCall c =
          Call(burst, "Burst " + std::to_string(burst) + " call " + std::to_string(k));
      c.number = "5551" + std::to_string(burst * 10 + k);
      web.history->Record(c);
      want.insert(want.begin(), c.name);
    }
  }
  ASSERT_TRUE(web.server->Start());
  std::vector<std::string> seen;
  std::string target = "/api/calls?limit=1";
  // Each page asks for one call before the previous page's next, adding before_id when nextId came
  // back. The loop ends when next is missing or null. The 40-page cap stops it if that never
  // happens, though 20 calls need only 21 pages.
  for (int page = 0; page < 40 && !target.empty(); ++page) {
    const std::string answer = web.Get(target);
    const std::string name = Member(answer, "name");
    // Member keeps the quotes of a string value; substr drops them.
    if (!name.empty()) seen.push_back(name.substr(1, name.size() - 2));
    const std::string next = Member(answer, "next"), nextId = Member(answer, "nextId");
    target = next.empty() || next == "null" ? std::string()
                                            : "/api/calls?limit=1&before=" + next +
                                                  (nextId.empty() ? "" : "&before_id=" + nextId);
  }
  EXPECT_EQ(seen, want);
}

// A page whose event stream was away asks for what it missed: by the Last-Event-ID header
// its browser sends (the time of the last call event it had), or by ?since= on its first
// connection. It gets the calls of the gap, oldest first, then "live", then new calls.
TEST(WebServer, ReconnectedStreamGetsTheCallsOfTheGapBeforeItIsLive) {
  // Runs twice, once resuming by Last-Event-ID and once by since, each with a fresh server and
  // history. Both carry the call's time in history milliseconds, the same value the call event
  // gave as its id.
  const CompletedCall before = Call(1, "Before the gap");
  const std::string ms = std::to_string(HistoryTime(before.time));
  struct Way {
    const char* label;
    std::string target, headers;
  };
  for (const Way& way : {Way{"Last-Event-ID", "/api/events", "Last-Event-ID: " + ms + "\r\n"},
                         Way{"since", "/api/events?since=" + ms, ""}}) {
    SCOPED_TRACE(way.label);
    HistoryWeb web;
    ASSERT_TRUE(web.server->Start());
    {
      Stream first(web.server->Port());
      ASSERT_TRUE(first.WaitText("event: status"));
      web.Ring(before);
      EXPECT_TRUE(first.WaitText("event: call\nid: " + ms + "\ndata: {")) << first.text;
      // abort drops the connection at once.
      first.socket.abort();
    }
    // Waiting until no stream is left means the two gap calls rung next reach no stream and exist
    // only in the history.
    ASSERT_TRUE(WaitFor([&] { return web.server->StreamCount() == 0; }));
    // Rung while the page was away: stored, but no stream to tell.
    web.Ring(Call(2, "In the gap one"));
    // The second gap call is newer than the first, so oldest-first order puts it later.
    web.Ring(Call(3, "In the gap two"));
    Stream again(web.server->Port(), true, "127.0.0.1", way.target, way.headers);
    ASSERT_TRUE(again.WaitText("event: live\n")) << again.text;
    web.Ring(Call(4, "After the gap"));
    ASSERT_TRUE(again.WaitText("After the gap"));
    // The gap calls come oldest first and both precede "live"; the new call follows it.
    const std::size_t one = again.text.find("In the gap one"),
                      two = again.text.find("In the gap two"),
                      live = again.text.find("event: live\n"),
                      after = again.text.find("After the gap");
    EXPECT_LT(one, two) << again.text;
    EXPECT_LT(two, live) << again.text;
    EXPECT_LT(live, after) << again.text;
  }
}

// A search that reads a big history runs beside the event loop: calls given to the server
// while the search is outstanding reach a live page before the search's answer.
TEST(WebServer, SearchOfABigHistoryDoesNotHoldBackALiveCall) {
  // 300000 bulk calls ending 400000000 ms before now make a search slow enough to overlap the
  // timer. Every 2 ms, while the history has a query waiting, a new call is given to the server.
  // The stream text is copied as soon as the answer is in, so any call found in it reached the
  // page before the search finished.
  HistoryWeb web;
  const std::int64_t now = HistoryTime(std::chrono::system_clock::now());
  ASSERT_TRUE(history_test::AddBulkCalls(web.history->File(), 300000, now - 400000000LL));
  ASSERT_TRUE(web.server->Start());
  Stream stream(web.server->Port());
  ASSERT_TRUE(stream.WaitText("event: status"));
  int given = 0;
  QTimer tick;
  tick.setInterval(2);
  // Get spins the event loop while it waits, which is what lets this timer run during the search.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (web.history->QueriesWaiting() > 0) web.server->OnCallCompleted(Call(1000 + given++));
  });
  tick.start();
  const std::string answer = web.Get("/api/calls?search=nobody+of+that+name");
  const std::string streamed = stream.text;
  tick.stop();
  EXPECT_NE(answer.find("{\"calls\":[],\"next\":null}"), std::string::npos) << answer;
  EXPECT_GT(given, 0) << "no call was given while the search ran";
  EXPECT_NE(streamed.find("event: call\n"), std::string::npos)
      << "no call reached the page while the search ran";
}

// Each target gets 400 before the history is asked. The cases are a limit outside 1 to 500 or not
// a whole number, an empty or unreadable before, before_id without before or not a number, an
// empty or unreadable since, and an overlong search.
TEST(WebServer, RefusesBadParametersTable) {
  Rig rig;
  ASSERT_TRUE(rig.Start());
  for (const char* target :
       {"/api/calls?limit=0", "/api/calls?limit=501", "/api/calls?limit=-1", "/api/calls?limit=5x",
        "/api/calls?limit=", "/api/calls?before=yesterday",
        "/api/calls?before=", "/api/calls?before_id=7", "/api/calls?before=1000&before_id=x",
        "/api/events?since=x", "/api/events?since=",
        "/api/calls?search="
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        "aaaaaaaaaaa"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(rig.Request(target).status, 400);
  }
  // asked stays 0 through the refusals; limit=500, the largest allowed, is served and asks once.
  EXPECT_EQ(rig.history.asked, 0);
  EXPECT_EQ(rig.Request("/api/calls?limit=500").status, 200);
  EXPECT_EQ(rig.history.asked, 1);
}

// Every method other than GET and HEAD gets 405, with an Allow header naming those two.
TEST(WebServer, IsReadOnly) {
  Rig rig;
  ASSERT_TRUE(rig.Start());
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    SCOPED_TRACE(method);
    const Answer a = rig.Get(std::string(method) + " /api/calls HTTP/1.1\r\n\r\n");
    EXPECT_EQ(a.status, 405);
    EXPECT_TRUE(a.Has("Allow: GET, HEAD"));
  }
}

// The link reason goes out with its angle brackets unchanged, followed by a since member.
TEST(WebServer, StatusIsJson) {
  Rig rig;
  rig.status.linkOpen = false;
  rig.status.linkState = "down";
  rig.status.linkReason = "Port <b>x</b> Not Connected";
  ASSERT_TRUE(rig.Start());
  const Answer a = rig.Request("/api/status");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(
      a.Has("{\"link\":{\"open\":false,\"state\":\"down\",\"reason\":\"Port <b>x</b> Not "
            "Connected\",\"since\":"));
  EXPECT_TRUE(a.Has("\"version\":\"9.9\""));
}

// ---------------------------------------------------------------- authentication

TEST(WebServer, AuthenticationTable) {
  // With a user set, every path needs Basic credentials, the page and script included. A refusal
  // is 401 with the realm header and no call data. With the right credentials an unknown path gets
  // 404.
  QTemporaryDir dir;
  Rig rig({"127.0.0.1:0", "ann", PasswordFile(dir)});
  ASSERT_TRUE(rig.Start());
  struct Case {
    const char* name;
    const char* target;
    const char* auth;
    int status;
  };
  const Case cases[] = {
      {"page_without", "/", "", 401},
      {"api_without", "/api/calls", "", 401},
      {"events_without", "/api/events", "", 401},
      {"script_without", "/app.js", "", 401},
      {"wrong_password", "/api/calls", "Basic YW5uOnMzY3JldDE=", 401},
      {"other_scheme", "/api/calls", "Bearer YW5uOnMzY3JldA==", 401},
      {"right", "/api/calls", "Basic YW5uOnMzY3JldA==", 200},
      {"right_page", "/", "Basic YW5uOnMzY3JldA==", 200},
      {"right_missing", "/x", "Basic YW5uOnMzY3JldA==", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = rig.Request(c.target, c.auth);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 401) {
      EXPECT_TRUE(a.Has("WWW-Authenticate: Basic realm=\"xapvynCID\""));
      EXPECT_FALSE(a.Has("\"calls\""));
    }
  }
  // Only the one authorised /api/calls request reaches the history.
  EXPECT_EQ(rig.history.asked, 1);
}

// Listening on every address without a user is refused at Start, with one log line naming both
// settings. An empty listen setting leaves the page off and logs nothing.
TEST(WebServer, RefusesTheNetworkWithoutAuthentication) {
  for (const char* listen : {"0.0.0.0:0", "*:0"}) {
    SCOPED_TRACE(listen);
    Rig rig({listen, "", ""});
    EXPECT_FALSE(rig.Start());
    EXPECT_FALSE(rig.server->Listening());
    ASSERT_EQ(rig.log.size(), 1u) << rig.LogText();
    EXPECT_NE(rig.log[0].find("needs [Web] User and [Web] PasswordFile"), std::string::npos);
  }
  Rig off({"", "", ""});
  EXPECT_FALSE(off.Start());
  EXPECT_TRUE(off.log.empty());
}

// A second server on the port the first one holds fails to start and logs one line.
TEST(WebServer, ReportsAPortInUse) {
  Rig first;
  ASSERT_TRUE(first.Start());
  Rig second({"127.0.0.1:" + std::to_string(first.server->Port()), "", ""});
  EXPECT_FALSE(second.Start());
  ASSERT_EQ(second.log.size(), 1u);
  EXPECT_NE(second.log[0].find("cannot listen"), std::string::npos);
}

// ---------------------------------------------------------------- limits and hostile clients

TEST(WebServer, HostileRequestsTable) {
  // Covers a head over 20000 bytes and a line that never ends (431), a request with a body (413),
  // bytes that are not a request line, and a path with "..", raw or escaped, or with an encoded
  // NUL (400). The last request shows the server still serving afterwards.
  Rig rig;
  ASSERT_TRUE(rig.Start());
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  const Case cases[] = {
      {"huge_head", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"endless_line", std::string(20000, 'G'), 431},
      {"body", "POST /api/calls HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 413},
      {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
      {"traversal", "GET /../../etc/passwd HTTP/1.1\r\n\r\n", 400},
      {"encoded_traversal", "GET /%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", 400},
      {"nul_in_path", "GET /app.js%00.html HTTP/1.1\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rig.Get(c.raw).status, c.status);
  }
  EXPECT_EQ(rig.Request("/api/status").status, 200) << "still serving";
}

// With idleMs 100, a head that never ends is answered 408 and its connection leaves the count.
TEST(WebServer, ClosesIdleConnections) {
  Rig rig;
  WebServer::Limits limits;
  limits.idleMs = 100;
  ASSERT_TRUE(rig.Start(limits));
  const Answer a = rig.Get("GET / HTTP/1.1\r\n", 2000);  // never finishes its head
  EXPECT_EQ(a.status, 408);
  EXPECT_TRUE(WaitFor([&] { return rig.server->ConnectionCount() == 0; }));
}

// maxClients 4: four idle sockets fill the slots, and a fifth is closed without being counted.
// Once the four close, a request gets through, and the refusal is logged once.
TEST(WebServer, LimitsConnections) {
  Rig rig;
  WebServer::Limits limits;
  limits.maxClients = 4;
  ASSERT_TRUE(rig.Start(limits));
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<QTcpSocket>());
    idle.back()->connectToHost(QHostAddress::LocalHost, rig.server->Port());
  }
  ASSERT_TRUE(WaitFor([&] { return rig.server->ConnectionCount() == 4; }));
  QTcpSocket extra;
  extra.connectToHost(QHostAddress::LocalHost, rig.server->Port());
  EXPECT_TRUE(WaitFor([&] { return extra.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(rig.server->ConnectionCount(), 4);
  idle.clear();
  ASSERT_TRUE(WaitFor([&] { return rig.server->ConnectionCount() == 0; }));
  EXPECT_EQ(rig.Request("/api/status").status, 200);
  EXPECT_EQ(
      std::count_if(rig.log.begin(), rig.log.end(),
                    [](const std::string& l) { return l.find("refused") != std::string::npos; }),
      1);
}

// A client that sends part of a request head and then nothing, from a loopback address.
struct HalfSent {
  // The partial head is written only when connected fires, and anything the server sends back is
  // kept in text.
  HalfSent(quint16 port, const char* from) {
    socket.bind(QHostAddress(QString::fromLatin1(from)));
    socket.connectToHost(QHostAddress::LocalHost, port);
    QObject::connect(&socket, &QTcpSocket::readyRead,
                     [this] { text += socket.readAll().toStdString(); });
    QObject::connect(&socket, &QTcpSocket::connected,
                     [this] { socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"); });
  }
  bool Closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
  QTcpSocket socket;
  std::string text;
};

// 70 half-sent heads from one address: the server holds maxClientsPerAddress of them and closes
// the rest at once. Meanwhile other addresses, and a second request from one of them, still load
// the page. The log names the address that holds its slots only once.
TEST(WebServer, HalfSentRequestsTakeFewSlotsAndTimeOut) {
  Rig rig;
  WebServer::Limits limits;
  limits.idleMs = 4000;  // long enough to see them all held on a busy machine
  ASSERT_TRUE(rig.Start(limits));
  std::vector<std::unique_ptr<HalfSent>> slow;
  for (int i = 0; i < 70; ++i)
    slow.push_back(std::make_unique<HalfSent>(rig.server->Port(), "127.0.0.1"));
  // The server keeps a few of them and closes the others at once.
  const auto closed = [&] {
    return std::count_if(slow.begin(), slow.end(), [](const auto& h) { return h->Closed(); });
  };
  ASSERT_TRUE(WaitFor([&] {
    return closed() == 70 - limits.maxClientsPerAddress &&
           rig.server->ConnectionCount() == limits.maxClientsPerAddress;
  })) << closed()
      << " closed, " << rig.server->ConnectionCount() << " held";
  // While they wait, pages load for other clients, and for the same address once more.
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.2"}) {
    SCOPED_TRACE(from);
    EXPECT_EQ(rig.Request("/", {}, from).status, 200);
  }
  // Their time runs out: each kept one gets 408 and is closed.
  EXPECT_TRUE(WaitFor([&] { return closed() == 70; }, 10000));
  // Only the held ones reach idleMs and get 408; the rest were closed before any status.
  EXPECT_EQ(std::count_if(slow.begin(), slow.end(),
                          [](const auto& h) { return h->text.find(" 408 ") != std::string::npos; }),
            limits.maxClientsPerAddress);
  EXPECT_TRUE(WaitFor([&] { return rig.server->ConnectionCount() == 0; }));
  EXPECT_EQ(rig.Request("/", {}, "127.0.0.1").status, 200);
  EXPECT_EQ(std::count_if(rig.log.begin(), rig.log.end(),
                          [](const std::string& l) {
                            return l.find("127.0.0.1 holds") != std::string::npos;
                          }),
            1)
      << rig.LogText();
}

// Login delays run from 100 to 400 ms, with a report every 3000 ms. ask connects as HalfSent, then
// finishes the head with an Authorization line, and returns the status. It sets held if, while it
// waits, the server holds one request and nothing has arrived yet.
TEST(WebServer, WrongPasswordsAreAnsweredLateAndLogged) {
  QTemporaryDir dir;
  Rig rig({"127.0.0.1:0", "ann", PasswordFile(dir)});
  WebServer::Limits limits;
  limits.loginDelayMs = 100;
  limits.loginMaxDelayMs = 400;
  limits.reportMs = 3000;
  ASSERT_TRUE(rig.Start(limits));
  const std::string wrong = "Basic YW5uOnMzY3JldDE=", right = "Basic YW5uOnMzY3JldA==";
  // Each wrong guess is held back (the server answers it from a timer), then refused.
  const auto ask = [&](const std::string& auth, const char* from, bool& held) {
    HalfSent client(rig.server->Port(), from);
    held = false;
    WaitFor([&] { return client.socket.state() == QAbstractSocket::ConnectedState; });
    client.socket.write(("Authorization: " + auth + "\r\n\r\n").c_str());
    WaitFor([&] {
      held = held || (rig.server->HeldCount() == 1 && client.text.empty());
      return client.Closed();
    });
    return client.text.size() > 12 ? std::atoi(client.text.substr(9, 3).c_str()) : 0;
  };
  bool held = false;
  // Four wrong guesses from one address are each held, then refused.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ask(wrong, "127.0.0.1", held), 401);
    EXPECT_TRUE(held);
  }
  // Another address is not held back by them; a request without credentials is not a guess.
  EXPECT_EQ(ask(right, "127.0.0.2", held), 200);
  // The right password from another address was answered without holding. The request below, with
  // an empty Authorization, is refused at once and not counted as a guess.
  EXPECT_FALSE(held);
  EXPECT_EQ(ask("", "127.0.0.1", held), 401);
  // One line for the address, with the count.
  ASSERT_TRUE(WaitFor([&] { return rig.LogText().find("failed login") != std::string::npos; },
                      limits.reportMs * 3));
  // The right password still gets in from the address that guessed.
  EXPECT_EQ(ask(right, "127.0.0.1", held), 200);
  // Exactly one failed-login line appears even after the right password gets in, naming the
  // address and the count of 4.
  EXPECT_EQ(std::count_if(
                rig.log.begin(), rig.log.end(),
                [](const std::string& l) { return l.find("failed login") != std::string::npos; }),
            1)
      << rig.LogText();
  EXPECT_NE(rig.LogText().find("Web page: 4 failed logins from 127.0.0.1"), std::string::npos)
      << rig.LogText();
}

// A loopback listener without a password answers loopback names, the machine's host name and its
// other IPv4 addresses, with or without a port, and a request with no Host at all. Any other name,
// an empty Host or a broken bracket gets 421. Each Host is tried on the page, the calls API and
// the event stream.
TEST(WebServer, LoopbackListenerAnswersOnlyItsOwnHostNamesTable) {
  Rig rig;
  ASSERT_TRUE(rig.Start());
  const std::string port = std::to_string(rig.server->Port());
  const std::string machine = QHostInfo::localHostName().toStdString();
  struct Case {
    std::string host;  // "-" sends no Host header
    int status;
  };
  std::vector<Case> cases = {
      {"localhost", 200},
      {"LOCALHOST:" + port, 200},
      {"localhost.", 200},
      {"127.0.0.1:" + port, 200},
      {"127.0.0.2", 200},
      {"[::1]:" + port, 200},
      {machine, 200},
      {machine + ":" + port, 200},
      {"-", 200},
      {"evil.example", 421},
      {"evil.example:" + port, 421},
      {"127.0.0.1.evil.example", 421},
      {"localhost.evil.example", 421},
      {"", 421},
      {"[::1", 421},
  };
  // Each IPv4 address of the machine's interfaces other than loopback is added as allowed.
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
      cases.push_back({a.toString().toStdString() + ":" + port, 200});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    for (const char* target : {"/", "/api/calls", "/api/events"}) {
      SCOPED_TRACE(target);
      const std::string head = c.host == "-" ? "" : "Host: " + c.host + "\r\n";
      const std::string raw = std::string("HEAD ") + target + " HTTP/1.1\r\n" + head + "\r\n";
      EXPECT_EQ(rig.Get(raw).status, c.status);
    }
  }
  // Only /api/calls asks the history, once per accepted Host, so asked equals the number of 200
  // rows.
  EXPECT_EQ(rig.history.asked, std::count_if(cases.begin(), cases.end(),
                                             [](const Case& c) { return c.status == 200; }))
      << "a refused name never reaches the history";
  // With a password the listener may serve any name.
  QTemporaryDir dir;
  // With a user and password the name check does not apply, and any Host is served with the right
  // credentials.
  Rig authenticated({"127.0.0.1:0", "ann", PasswordFile(dir)});
  ASSERT_TRUE(authenticated.Start());
  EXPECT_EQ(authenticated
                .Get("GET / HTTP/1.1\r\nHost: cid.example\r\nAuthorization: Basic "
                     "YW5uOnMzY3JldA==\r\n\r\n")
                .status,
            200);
}

// ---------------------------------------------------------------- live events

TEST(WebServer, StreamsCallsAndStatus) {
  // With a status poll every 20 ms, the stream begins with a status event, then "live" with an
  // empty object because nothing needed catching up. Each completed call follows as a call event
  // whose id is its time, the base plus 500 s, and its data id is 0. An update event is sent for a
  // changed call.
  Rig rig;
  WebServer::Limits limits;
  limits.statusPollMs = 20;
  ASSERT_TRUE(rig.Start(limits));
  Stream stream(rig.server->Port());
  ASSERT_TRUE(stream.WaitText("event: status\ndata: {\"link\":{\"open\":true,\"state\":\"open\""));
  EXPECT_NE(stream.text.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_TRUE(stream.WaitText("event: live\ndata: {}\n\n")) << "nothing to catch up on";
  rig.server->OnCallCompleted(Call(500, "<script>alert(1)</script>"));
  EXPECT_TRUE(stream.WaitText("event: call\nid: 1783291100000\ndata: {\"id\":0,") &&
              stream.WaitText("\"name\":\"<script>alert(1)</script>\""));
  rig.server->OnCallUpdated(Call(500, "Jane"));
  EXPECT_TRUE(stream.WaitText("event: update\ndata: {"));
  // The link goes down: the poll notices without being told.
  rig.status.linkOpen = false;
  rig.status.linkState = "down";
  rig.status.linkReason = "Port /dev/x Not Connected";
  // The poll picks up the changed status through the callback; a status equal to the last one sent
  // is not sent again, checked over 100 ms.
  EXPECT_TRUE(stream.WaitText("\"state\":\"down\",\"reason\":\"Port /dev/x Not Connected\""));
  const std::size_t size = stream.text.size();
  Spin(100);
  EXPECT_EQ(stream.text.size(), size) << "an unchanged status is not sent again";
}

// maxWaiting allows 16 KiB of unsent output per stream. stuck never reads, so its kernel buffers
// and then the server's queue fill with 4000-byte names. The loop stops once the server drops it,
// or after 2000 calls. The reading stream keeps its place and gets the next call.
TEST(WebServer, DropsAStreamThatDoesNotRead) {
  Rig rig;
  WebServer::Limits limits;
  limits.maxWaiting = 16 * 1024;
  ASSERT_TRUE(rig.Start(limits));
  Stream reader(rig.server->Port());
  ASSERT_TRUE(reader.WaitText("event: status"));
  // A client that never reads: raw socket, its kernel buffers fill, then ours.
  Stream stuck(rig.server->Port(), false);
  ASSERT_TRUE(WaitFor([&] { return rig.server->StreamCount() == 2; }));
  const std::string big(4000, 'x');
  for (int i = 0; i < 2000 && rig.server->StreamCount() == 2; ++i) {
    rig.server->OnCallCompleted(Call(i, big));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(rig.server->StreamCount(), 1);
  EXPECT_NE(rig.LogText().find("does not read"), std::string::npos);
  rig.server->OnCallCompleted(Call(9999, "After"));
  EXPECT_TRUE(reader.WaitText("\"name\":\"After\""));
}

// 80 streams, 70 from one address and 10 from another, against maxStreams 12. Each ends with
// either a status event or a 503, and the first address holds maxStreamsPerAddress of them. Each
// refusal carries Retry-After.
TEST(WebServer, StreamsHaveTheirOwnSlots) {
  Rig rig;
  WebServer::Limits limits;
  limits.maxStreams = 12;
  ASSERT_TRUE(rig.Start(limits));
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 0; i < 70; ++i)
    streams.push_back(std::make_unique<Stream>(rig.server->Port(), true, "127.0.0.1"));
  for (int i = 0; i < 10; ++i)
    streams.push_back(std::make_unique<Stream>(rig.server->Port(), true, "127.0.0.2"));
  const auto count = [&](const char* part) {
    return std::count_if(streams.begin(), streams.end(),
                         [&](const auto& s) { return s->text.find(part) != std::string::npos; });
  };
  // A few per address, and no more than the streams' own cap in all; the others are told
  // to come back later.
  ASSERT_TRUE(WaitFor([&] { return count("event: status") + count(" 503 ") == 80; }))
      << count("event: status") << " open, " << count(" 503 ") << " refused";
  // Exactly maxStreams are open, and the server counts the same.
  EXPECT_EQ(count("event: status"), limits.maxStreams);
  EXPECT_EQ(rig.server->StreamCount(), limits.maxStreams);
  EXPECT_EQ(std::count_if(streams.begin(), streams.begin() + 70,
                          [](const auto& s) { return s->text.find(" 200 ") != std::string::npos; }),
            limits.maxStreamsPerAddress);
  EXPECT_EQ(count("Retry-After: "), 80 - limits.maxStreams);
  // Pages still load, from the same addresses too.
  for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
    SCOPED_TRACE(from);
    EXPECT_EQ(rig.Request("/", {}, from).status, 200);
    EXPECT_EQ(rig.Request("/api/calls", {}, from).status, 200);
  }
  // The open ones still get every call.
  rig.server->OnCallCompleted(Call(1, "Still Here"));
  // Each open stream gets the next call, and the log mentions the refused live-update streams.
  EXPECT_TRUE(WaitFor([&] { return count("Still Here") == limits.maxStreams; }));
  EXPECT_NE(rig.LogText().find("live-update streams"), std::string::npos) << rig.LogText();
}

}  // namespace
