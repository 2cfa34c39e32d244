/*
 * Serves a read-only web page over Qt sockets: static resources, the status, pages of the call
 * history, and a server-sent event stream of new calls. Each accepted socket gets a Client in
 * clients_. OnReadyRead collects bytes until ParseRequestHead cuts a head. Handle checks Host,
 * method and Basic login, with wrong passwords delayed by LoginThrottle, and Serve routes by path.
 * Every plain answer goes through Respond, which closes the connection. Streams stay open and get
 * events through Write, which buffers them while missed calls are fetched and reports failure when
 * unsent bytes would pass maxWaiting. Asynchronous callbacks find their Client again by socket
 * pointer, so one removed meanwhile is skipped.
 */
#include "web/WebServer.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <algorithm>

#include "web/HostCheck.h"

namespace {

// Sent with every answer and stream: no outside resources, no framing, no sniffing, no caching.
constexpr const char* kSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

std::string ReadResource(const char* path) {
  QFile file(QString::fromLatin1(path));
  // A resource that cannot be opened is served as an empty body.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// The client a connection counts for: its IPv4 address (also when it came as an IPv6-mapped
// one), or the /64 network of an IPv6 address, since one host holds a whole /64.
std::string ClientAddress(const QHostAddress& peer) {
  bool v4 = false;
  const quint32 ip4 = peer.toIPv4Address(&v4);
  // IPv4 and IPv4-mapped peers count by their IPv4 text.
  if (v4) return QHostAddress(ip4).toString().toStdString();
  if (peer.isLoopback()) return "::1";
  Q_IPV6ADDR ip6 = peer.toIPv6Address();
  // Zeroing the last eight bytes keeps the /64 prefix. For example, 2001:db8::1234 becomes
  // "2001:db8::/64".
  for (int i = 8; i < 16; ++i) ip6[i] = 0;
  return QHostAddress(ip6).toString().toStdString() + "/64";
}

// The names a browser on this machine may put in Host: the host name, with its domain, and
// the address of every interface.
std::vector<std::string> MachineNames() {
  std::vector<std::string> names;
  const QString host = QHostInfo::localHostName();
  names.push_back(host.toStdString());
  if (const QString domain = QHostInfo::localDomainName(); !domain.isEmpty())
    names.push_back((host + '.' + domain).toStdString());
  for (const QHostAddress& address : QNetworkInterface::allAddresses())
    names.push_back(QHostAddress(address.toString().section('%', 0, 0)).toString().toStdString());
  return names;
}

// The stream is caught up: every call since the time it asked for has gone out.
constexpr const char* kLiveEvent = "event: live\ndata: {}\n\n";

// A call event; its id is the call's time, where a reconnecting page asks to go on from.
std::string CallEvent(const char* event, const CompletedCall& call, std::int64_t id) {
  // The event id is the call's epoch milliseconds, not the id argument, which only goes into the
  // data.
  return std::string("event: ") + event + "\nid: " + std::to_string(web::EpochMs(call.time)) +
         "\ndata: " + web::CallJson(call, id) + "\n\n";
}

// A number written with 1 to maxDigits digits and nothing else.
bool ParseDigits(std::string_view text, std::size_t maxDigits, std::int64_t& out) {
  // The digit cap also bounds the value: 18 digits always fit in int64.
  if (text.empty() || text.size() > maxDigits) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& contents) {
  QFile file(QString::fromStdString(path));
  // A FIFO or a device in the file's place would block the open or never end.
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return false;
  // Only the first 4096 bytes are read, which is enough for the first line that holds the
  // password.
  contents = file.read(4096).toStdString();
  return true;
}

}  // namespace

struct WebServer::Client {
  QTcpSocket* socket = nullptr;
  std::string address;  // the client it counts for (ClientAddress)
  std::string in;
  bool answered = false;  // a response went out; the connection is closing
  bool waiting = false;   // for the history's answer to the request
  bool stream = false;
  bool held = false;        // its request waits for the login delay
  bool catchingUp = false;  // a stream waiting for the calls it missed
  std::string heldEvents;   // its events meanwhile
  QTimer idle;
  QTimer hold;
};

WebServer::WebServer(web::WebConfig config, CallsProvider calls, StatusProvider status, Log log,
                     QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      calls_(std::move(calls)),
      status_(std::move(status)),
      log_(std::move(log)) {
  // keepAlive_ sends an SSE comment line to every stream; statusPoll_ pushes the status only while
  // a stream is open.
  connect(&server_, &QTcpServer::newConnection, this, &WebServer::OnNewConnection);
  connect(&keepAlive_, &QTimer::timeout, this, [this] { Broadcast(": keep-alive\n\n"); });
  connect(&statusPoll_, &QTimer::timeout, this, [this] {
    if (StreamCount() > 0) PushStatus();
  });
  // Single-shot, started by the first failed login of an interval, so failures are logged in one
  // batch.
  loginReport_.setSingleShot(true);
  connect(&loginReport_, &QTimer::timeout, this, &WebServer::ReportLogins);
}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start() {
  // An empty Listen means the page is off; this is not reported as an error.
  if (config_.listen.empty()) return false;
  if (server_.isListening()) return true;
  plan_ = web::CheckWebConfig(config_, &ReadFile);
  if (!plan_.Usable()) {
    Report(plan_.reason);
    return false;
  }
  QHostAddress address = QHostAddress::Any;
  // "localhost" binds to the IPv4 loopback, and an empty host (from "*") binds to every address.
  if (plan_.host == "localhost") {
    address = QHostAddress::LocalHost;
  } else if (!plan_.host.empty() && !address.setAddress(QString::fromStdString(plan_.host))) {
    Report("Web page not started: [Web] Listen \"" + config_.listen +
           "\": the address is not an IP address");
    return false;
  }
  files_["/"] = {"text/html; charset=utf-8", ReadResource(":/web/index.html")};
  files_["/app.js"] = {"text/javascript; charset=utf-8", ReadResource(":/web/app.js")};
  files_["/app.css"] = {"text/css; charset=utf-8", ReadResource(":/web/app.css")};
  files_["/favicon.ico"] = {"image/svg+xml", ReadResource(":/web/icon.svg")};
  files_["/icon.svg"] = files_["/favicon.ico"];
  hostNames_ = MachineNames();
  // The Listen host is also accepted in Host headers.
  hostNames_.push_back(plan_.host);
  web::LoginThrottle::Policy policy;
  // The throttle is rebuilt on each start from limits_. forgetAfter and maxAddresses keep the
  // Policy defaults.
  policy.firstDelay = std::chrono::milliseconds(limits_.loginDelayMs);
  policy.maxDelay = std::chrono::milliseconds(limits_.loginMaxDelayMs);
  throttle_ = web::LoginThrottle(policy);
  server_.setMaxPendingConnections(limits_.maxClients);
  if (!server_.listen(address, static_cast<quint16>(plan_.port))) {
    Report("Web page: cannot listen on " + config_.listen +
           " ([Web] Listen): " + server_.errorString().toStdString());
    return false;
  }
  keepAlive_.start(limits_.keepAliveMs);
  statusPoll_.start(limits_.statusPollMs);
  // Shows the actual port, so a Listen port of 0 appears as the port the system chose.
  Report("Web page on http://" + config_.listen.substr(0, config_.listen.rfind(':') + 1) +
         std::to_string(server_.serverPort()) + "/" +
         (plan_.user.empty() ? "" : " (user " + plan_.user + ")"));
  return true;
}

void WebServer::Stop() {
  keepAlive_.stop();
  statusPoll_.stop();
  server_.close();
  while (!clients_.empty()) Remove(clients_.back()->socket);
  // Failures still waiting for the report timer are logged before stopping.
  if (loginReport_.isActive()) ReportLogins();
}

int WebServer::StreamCount() const { return Count(true, nullptr); }

int WebServer::HeldCount() const {
  return static_cast<int>(
      std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->held; }));
}

// Counts clients whose stream flag equals streams, so Count(false, ...) counts only non-stream
// connections.
int WebServer::Count(bool streams, const std::string* address) const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [&](const auto& c) {
    return c->stream == streams && (!address || c->address == *address);
  }));
}

void WebServer::Refuse(const std::string& key, const std::string& text) {
  // One line per key and report interval: a client that keeps coming back does not flood
  // the log.
  const auto now = std::chrono::steady_clock::now();
  const auto interval = std::chrono::milliseconds(limits_.reportMs);
  // Stale keys are erased whenever a line is logged, so refusalsLogged_ does not grow with each
  // new address.
  if (const auto it = refusalsLogged_.find(key);
      it != refusalsLogged_.end() && now - it->second < interval)
    return;
  std::erase_if(refusalsLogged_, [&](const auto& e) { return now - e.second >= interval; });
  refusalsLogged_[key] = now;
  Report(text);
}

void WebServer::OnNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    const std::string address = ClientAddress(socket->peerAddress());
    // The connection limits count non-stream connections only; streams have their own limits in
    // StartStream.
    const bool full = Count(false, nullptr) >= limits_.maxClients;
    if (full || Count(false, &address) >= limits_.maxClientsPerAddress) {
      if (full)
        Refuse("connections", "Web page: " + std::to_string(limits_.maxClients) +
                                  " connections open; further connections are refused");
      else
        Refuse("connections " + address, "Web page: " + address + " holds " +
                                             std::to_string(limits_.maxClientsPerAddress) +
                                             " connections; its further connections are refused");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto client = std::make_unique<Client>();
    client->socket = socket;
    client->address = address;
    client->hold.setSingleShot(true);
    client->idle.setSingleShot(true);
    // One idle timer covers three cases: no answer from the history (503), no complete request
    // (408), and an answered connection still open after idleMs (closed). Using the socket as
    // context disconnects the lambda when the socket goes.
    connect(&client->idle, &QTimer::timeout, socket, [this, socket] {
      if (Client* c = Find(socket); c && c->waiting && !c->answered) {
        Respond(*c, 503, "text/plain; charset=utf-8", "The call history did not answer in time\n",
                false);
      } else if (c && !c->answered) {
        Respond(*c, 408, "text/plain; charset=utf-8", "Request timeout\n", false);
      } else {
        Remove(socket);
      }
    });
    client->idle.start(limits_.idleMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      if (Client* c = Find(socket)) OnReadyRead(*c);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Remove(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { Remove(socket); });
    clients_.push_back(std::move(client));
  }
}

void WebServer::OnReadyRead(Client& client) {
  // Once a request is being handled, later bytes are read and thrown away, so they do not pile up
  // in the socket.
  if (client.answered || client.stream || client.held || client.waiting) {
    client.socket->readAll();  // nothing more is read from a connection once answered
    return;
  }
  // Reading one byte beyond maxHead lets the parser see a head that is too long and answer 431.
  const QByteArray bytes = client.socket->read(static_cast<qint64>(limits_.maxHead + 1));
  client.in.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const web::HeadResult head = web::ParseRequestHead(client.in, limits_.maxHead);
  if (head.state == web::HeadState::Incomplete) {
    // More may already wait: read until the head is whole or too long.
    if (client.socket->bytesAvailable() > 0) OnReadyRead(client);
    return;
  }
  // Bytes after the head are dropped; only one request is served per connection.
  client.in.clear();
  if (head.state == web::HeadState::Error) {
    Respond(client, head.status, "text/plain; charset=utf-8",
            std::string(web::StatusText(head.status)) + "\n", false);
    return;
  }
  Handle(client, head.request);
}

void WebServer::Handle(Client& client, const web::HttpRequest& request) {
  const bool head = request.method == "HEAD";
  const std::string text = "text/plain; charset=utf-8";
  // The Host check applies only without a login, and a request without a Host header passes it.
  if (plan_.user.empty() && request.host && !web::HostHeaderAllowed(*request.host, hostNames_)) {
    Respond(client, 421, text, "This server answers only to this computer's own names\n", head);
    return;
  }
  if (request.method != "GET" && !head) {
    Respond(client, 405, text, "Read-only: GET and HEAD only\n", false, "Allow: GET, HEAD\r\n");
    return;
  }
  if (plan_.user.empty()) {
    Serve(client, request);
    return;
  }
  // A request without credentials is how a browser asks for the login; it guesses nothing.
  const bool matched = !request.authorization.empty() &&
                       web::BasicAuthMatches(request.authorization, plan_.user, plan_.password);
  const auto now = std::chrono::steady_clock::now();
  const auto due =
      request.authorization.empty() ? now : throttle_.Answer(client.address, matched, now);
  if (!request.authorization.empty() && !matched && !loginReport_.isActive())
    loginReport_.start(limits_.reportMs);
  // The request is copied into the lambda because the answer may run after this call returns. The
  // Client reference stays valid because the hold timer that runs it is destroyed with the Client.
  const auto answer = [this, &client, request, matched, head] {
    client.held = false;
    if (matched) {
      Serve(client, request);
    } else {
      Respond(client, 401, "text/plain; charset=utf-8", "Authentication required\n", head,
              "WWW-Authenticate: Basic realm=\"xapvynCID\", charset=\"UTF-8\"\r\n");
    }
  };
  if (due <= now) {
    answer();
    return;
  }
  client.held = true;
  // The idle timer is stopped so a login delay up to maxDelay is not cut short by a 408.
  client.idle.stop();
  // Drops any slot left from before, so the hold timer answers exactly once.
  client.hold.disconnect();
  connect(&client.hold, &QTimer::timeout, client.socket, answer);
  // Rounding up keeps the timer from firing before due.
  client.hold.start(
      static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
}

void WebServer::ReportLogins() {
  for (const auto& [address, failures] : throttle_.TakeCounts(std::chrono::steady_clock::now()))
    Report("Web page: " + std::to_string(failures) + " failed login" + (failures == 1 ? "" : "s") +
           " from " + address +
           " in the last minute (wrong user or password); its answers are delayed");
}

void WebServer::Serve(Client& client, const web::HttpRequest& request) {
  const bool head = request.method == "HEAD";
  const std::string text = "text/plain; charset=utf-8";
  const std::string json = "application/json; charset=utf-8";
  // "/index.html" is served as "/".
  const std::string path = request.path == "/index.html" ? "/" : request.path;
  if (auto file = files_.find(path); file != files_.end()) {
    Respond(client, 200, file->second.first, file->second.second, head);
    return;
  }
  if (path == "/api/status") {
    Respond(client, 200, json, web::StatusJson(CurrentStatus()) + "\n", head);
    return;
  }
  if (path == "/api/events") {
    StartStream(client, request, head);
    return;
  }
  if (path != "/api/calls") {
    Respond(client, 404, text, "Not found\n", head);
    return;
  }
  AnswerCalls(client, request, head);
}

void WebServer::AnswerCalls(Client& client, const web::HttpRequest& request, bool head) {
  const std::string text = "text/plain; charset=utf-8";
  std::int64_t n = kDefaultCalls;
  // "limit" must be 1 to 4 digits and lie within 1..kMaxCalls. When the parameter is absent,
  // kDefaultCalls is used.
  if (request.HasQuery("limit") &&
      (!ParseDigits(request.Query("limit"), 4, n) || n < 1 || n > kMaxCalls)) {
    Respond(client, 400, text, "limit must be a number from 1 to 500\n", head);
    return;
  }
  const int limit = static_cast<int>(n);
  // One extra row is asked for, so its presence tells that another page exists.
  CallQuery query(limit + 1);
  if (request.HasQuery("before")) {
    const std::optional<Time> before = web::ParseTimeParam(request.Query("before"));
    if (!before) {
      Respond(client, 400, text, "before must be epoch milliseconds or UTC ISO 8601\n", head);
      return;
    }
    query.beforeMs = web::EpochMs(*before);
  }
  if (request.HasQuery("before_id")) {
    std::int64_t id = 0;
    // before_id only makes sense together with before, which must have been parsed above.
    if (!query.beforeMs || !ParseDigits(request.Query("before_id"), 18, id)) {
      Respond(client, 400, text, "before_id must be a call id, given with before\n", head);
      return;
    }
    query.beforeId = id;
  }
  query.search = request.Query("search");
  if (query.search.size() > kMaxSearch) {
    Respond(client, 400, text, "search is longer than 100 bytes\n", head);
    return;
  }
  // Clears waiting, answers 503 when the history failed, and otherwise cuts the extra row. With
  // limit 50 and 51 rows returned, more is true and 50 rows are sent.
  const auto answer = [this, limit, head](Client& c, std::vector<StoredCall> calls, bool ok) {
    c.waiting = false;
    if (!ok) {
      Respond(c, 503, "text/plain; charset=utf-8", "The call history cannot be read\n", head);
      return;
    }
    const bool more = static_cast<int>(calls.size()) > limit;
    if (more) calls.resize(static_cast<std::size_t>(limit));
    Respond(c, 200, "application/json; charset=utf-8", web::CallsJson(calls, more) + "\n", head);
  };
  // Without a history provider the answer is an empty last page.
  if (!calls_) {
    answer(client, {}, true);
    return;
  }
  client.waiting = true;
  QTcpSocket* socket = client.socket;
  calls_(query, socket, [this, socket, answer](std::vector<StoredCall> calls, bool ok) {
    // The client may have been removed, or answered 503 by the idle timer, before the history
    // replies.
    if (Client* c = Find(socket); c && c->waiting && !c->answered) answer(*c, std::move(calls), ok);
  });
}

void WebServer::Respond(Client& client, int status, const std::string& type,
                        const std::string& body, bool headOnly, const std::string& extraHeaders) {
  // Content-Length is the body's size even for HEAD, which sends the headers alone.
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " +
                    std::string(web::StatusText(status)) + "\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n" + kSecurityHeaders + extraHeaders + "\r\n";
  if (!headOnly) out += body;
  client.answered = true;
  // Restarting the idle timer closes the connection even if the client never reads its answer.
  client.idle.start(limits_.idleMs);  // a client that never reads its answer goes all the same
  client.socket->write(out.data(), static_cast<qint64>(out.size()));
  client.socket->disconnectFromHost();
}

void WebServer::StartStream(Client& client, const web::HttpRequest& request, bool headOnly) {
  // Where the page wants to go on from: the id of the last event its browser had (a header
  // that is not one of our ids asks for nothing), else since= on its first connection.
  std::optional<std::int64_t> since;
  std::int64_t ms = 0;
  // Last-Event-ID wins over since=. A malformed header is ignored and the stream starts live,
  // while a malformed since= is a 400.
  if (!request.lastEventId.empty()) {
    if (ParseDigits(request.lastEventId, 15, ms)) since = ms;
  } else if (request.HasQuery("since")) {
    if (!ParseDigits(request.Query("since"), 15, ms)) {
      Respond(client, 400, "text/plain; charset=utf-8", "since must be epoch milliseconds\n",
              headOnly);
      return;
    }
    since = ms;
  }
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
      "Connection: close\r\n" +
      std::string(kSecurityHeaders) + "\r\n";
  // HEAD gets only the stream headers and is never counted as a stream.
  if (headOnly) {
    client.answered = true;
    client.socket->write(out.data(), static_cast<qint64>(out.size()));
    client.socket->disconnectFromHost();
    return;
  }
  const bool full = Count(true, nullptr) >= limits_.maxStreams;
  if (full || Count(true, &client.address) >= limits_.maxStreamsPerAddress) {
    if (full)
      Refuse("streams", "Web page: " + std::to_string(limits_.maxStreams) +
                            " live-update streams open; further ones are refused for now");
    else
      Refuse("streams " + client.address,
             "Web page: " + client.address + " holds " +
                 std::to_string(limits_.maxStreamsPerAddress) +
                 " live-update streams; its further ones are refused for now");
    Respond(client, 503, "text/plain; charset=utf-8", "Too many live-update streams\n", headOnly,
            "Retry-After: 30\r\n");
    return;
  }
  // The idle timer is stopped; keep-alive comments keep the stream busy instead.
  client.stream = true;
  client.idle.stop();
  web::WebStatus status = CurrentStatus();
  // Asks the browser to reconnect after 2000 ms and sends the current status first.
  out += "retry: 2000\n\nevent: status\ndata: " + web::StatusJson(status) + "\n\n";
  if (!since || !calls_) {
    Write(client, out + kLiveEvent);
    return;
  }
  // Written before catchingUp is set, so the headers go straight to the socket and are not held.
  Write(client, out);
  // Events of new calls wait in heldEvents until the missed ones have gone out.
  client.catchingUp = true;
  // At most kMaxCalls missed calls are sent.
  CallQuery query(kMaxCalls);
  query.sinceMs = since;
  QTcpSocket* socket = client.socket;
  calls_(query, socket, [this, socket](std::vector<StoredCall> calls, bool) {
    Client* c = Find(socket);
    // The stream may be gone, or already caught up, by the time the history replies.
    if (!c || !c->catchingUp) return;
    c->catchingUp = false;
    std::string missed;
    // Walked from the end of the list, so the list's last entry goes out first.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      missed += CallEvent("call", *it, it->id);
    missed += kLiveEvent;
    // Events that arrived during the catch-up follow the live marker, keeping their order.
    missed += c->heldEvents;
    c->heldEvents.clear();
    // catchingUp is false now, so this Write goes to the socket and is subject to maxWaiting.
    if (!Write(*c, missed)) Remove(socket);
  });
}

void WebServer::OnCallCompleted(const CompletedCall& call) { Queue(CallEvent("call", call, 0)); }

void WebServer::OnCallUpdated(const CompletedCall& call) {
  Queue("event: update\ndata: " + web::CallJson(call, 0) + "\n\n");
}

void WebServer::Queue(std::string event) {
  if (StreamCount() == 0) return;
  // Written from the event loop, after every other output has had the call.
  if (queued_.empty())
    QMetaObject::invokeMethod(this, &WebServer::SendQueued, Qt::QueuedConnection);
  queued_ += event;
}

void WebServer::SendQueued() {
  std::string events;
  // Swapping empties queued_, so the next Queue schedules a new send.
  events.swap(queued_);
  if (!events.empty()) Broadcast(events);
}

void WebServer::PushStatus() {
  if (!server_.isListening()) return;
  web::WebStatus status = CurrentStatus();
  web::WebStatus compare = status;
  // Uptime is zeroed for the comparison, so a status where only uptime changed is not pushed
  // again.
  compare.uptimeSeconds = 0;
  std::string key = web::StatusJson(compare);
  if (key == lastStatus_) return;
  lastStatus_ = std::move(key);
  Broadcast("event: status\ndata: " + web::StatusJson(status) + "\n\n");
}

void WebServer::Broadcast(const std::string& event) {
  // Slow sockets are collected first because Remove erases from clients_ during the loop.
  std::vector<QTcpSocket*> slow;
  for (const auto& client : clients_)
    if (client->stream && !Write(*client, event)) slow.push_back(client->socket);
  for (QTcpSocket* socket : slow) Remove(socket);
  // Logged once until no stream is left, when Remove resets droppedSlow_.
  if (!slow.empty() && !droppedSlow_) {
    droppedSlow_ = true;
    Report("Web page: a client that does not read its live updates was dropped");
  }
}

bool WebServer::Write(Client& client, const std::string& bytes) {
  // While catching up, events are kept in heldEvents under the same maxWaiting cap that applies to
  // the socket.
  if (client.catchingUp) {
    if (static_cast<qint64>(client.heldEvents.size() + bytes.size()) > limits_.maxWaiting)
      return false;
    client.heldEvents += bytes;
    return true;
  }
  // A stream whose unsent bytes plus this event would exceed maxWaiting gets false and is dropped
  // by the caller.
  if (client.socket->bytesToWrite() + static_cast<qint64>(bytes.size()) > limits_.maxWaiting)
    return false;
  client.socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  return true;
}

web::WebStatus WebServer::CurrentStatus() {
  web::WebStatus status = status_ ? status_() : web::WebStatus{};
  // The link's since-time is this server's own record of when the state text last changed, set on
  // the first call.
  if (status.linkState != lastLinkState_ || !linkSince_) {
    lastLinkState_ = status.linkState;
    linkSince_ = std::chrono::system_clock::now();
  }
  // A time supplied by the status provider takes precedence over this server's own record.
  if (!status.linkSince) status.linkSince = linkSince_;
  return status;
}

WebServer::Client* WebServer::Find(QTcpSocket* socket) {
  for (const auto& c : clients_)
    if (c->socket == socket) return c.get();
  return nullptr;
}

void WebServer::Remove(QTcpSocket* socket) {
  const auto it = std::find_if(clients_.begin(), clients_.end(),
                               [socket](const auto& c) { return c->socket == socket; });
  if (it == clients_.end()) return;
  // The Client is moved out before the erase and lives until the end of this function, with its
  // timers.
  std::unique_ptr<Client> client = std::move(*it);
  clients_.erase(it);
  // Disconnecting first keeps the signals that abort may emit from calling back into this object.
  socket->disconnect(this);
  client->idle.stop();
  client->hold.stop();
  socket->abort();
  socket->deleteLater();
  // With no stream left, the next slow client is reported again.
  if (StreamCount() == 0) droppedSlow_ = false;
}

void WebServer::Report(const std::string& text) const {
  if (log_) log_(text);
}
