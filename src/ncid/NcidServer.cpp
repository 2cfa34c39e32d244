/*
 * Runs an NCID server over TCP. Each accepted socket gets a Client record in clients_ and goes
 * through its startup: the greeting, a wait for HELLO lines, then a call log fetched from the
 * history provider and formatted on pool_. After that the client is live and SendCall writes every
 * completed call to it. Asynchronous answers (timers, history callbacks, pool results) hold only
 * the QTcpSocket pointer and look the client up again through Find, because Remove may have
 * dropped it in the meantime. Start must run before any connection is accepted; Stop and the
 * destructor close every client.
 */
#include "ncid/NcidServer.h"

#include <QFutureWatcher>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "ncid/LineCutter.h"
#include "ncid/NcidProtocol.h"

#ifndef XAPVYNCID_VERSION
// Used when the build defines no version; the text ends up in the greeting line via kServerName.
#define XAPVYNCID_VERSION "0"
#endif

namespace {

constexpr const char* kServerName = "Server: xapvynCID " XAPVYNCID_VERSION;
constexpr const char* kSetting = "[NCID] Listen";

// The client's address; an IPv4 client of a dual-stack listener as plain IPv4.
std::string AddressText(const QTcpSocket& s) {
  // toIPv4Address also succeeds for an IPv4-mapped IPv6 peer, so both forms of one host yield the
  // same text, which is also the key for the per-address limit and the log throttling.
  bool v4 = false;
  const quint32 ip = s.peerAddress().toIPv4Address(&v4);
  return (v4 ? QHostAddress(ip) : s.peerAddress()).toString().toStdString();
}

std::string PeerText(const QTcpSocket& s) {
  return AddressText(s) + ":" + std::to_string(s.peerPort());
}

}  // namespace

struct NcidServer::Client {
  QTcpSocket* socket = nullptr;
  ncid::LineCutter cutter;
  // Startup runs with neither flag set while HELLO lines are awaited, then with loading set while
  // the log is fetched or formatted, then with live set; calls arriving before live go to held.
  bool live = false;     // connection start is over: calls go out at once
  bool loading = false;  // waiting for the call log
  bool sendLog = true;
  bool overlongLogged = false;
  std::string held;  // call lines that completed during the connection start
  std::string peer;
  std::string address;
  bool heard = false;  // the client has sent a line
};

NcidServer::NcidServer(ncid::NcidServerConfig config, History history, Log log, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      history_(std::move(history)),
      log_(std::move(log)) {
  connect(&server_, &QTcpServer::newConnection, this, &NcidServer::OnNewConnection);
  // With a single thread, several long call logs are formatted one after another instead of
  // competing with each other.
  pool_.setMaxThreadCount(1);
}

NcidServer::~NcidServer() { Stop(); }

bool NcidServer::Start() {
  // Stopping first means a repeated Start drops the old listener and every client before it
  // listens anew.
  Stop();
  // Set even when listening fails, so State reports failure_ rather than "not started".
  started_ = true;
  failure_.clear();
  // Empty means the server is off: it returns false with failure_ empty and no log line, and State
  // reports it as off.
  if (config_.listen.empty()) return false;
  const ncid::HostPort where = ncid::ParseListenAddress(config_.listen);
  // Any (every interface) is kept when the host part is empty; otherwise setAddress accepts only a
  // literal IP address, not a host name.
  QHostAddress address(QHostAddress::Any);
  if (!where.Usable()) {
    failure_ = where.reason;
  } else if (!where.host.empty() && !address.setAddress(QString::fromStdString(where.host))) {
    failure_ = "\"" + where.host + "\" is not an IP address";
  } else if (!server_.listen(address, static_cast<quint16>(where.port))) {
    failure_ = server_.errorString().toStdString();
  }
  if (!failure_.empty()) {
    Report("NCID server: cannot listen on " + config_.listen + " (" + kSetting + "): " + failure_);
    return false;
  }
  return true;
}

void NcidServer::Stop() {
  // Remove erases the entry from clients_, so taking the back each time empties the vector.
  server_.close();
  while (!clients_.empty()) Remove(clients_.back()->socket);
  // Clearing the throttle map means the first refusal after a restart is logged at once.
  lastLogged_.clear();
}

std::string NcidServer::State() const {
  if (config_.listen.empty()) return std::string("NCID server off (") + kSetting + " is empty)";
  if (!failure_.empty()) return "NCID server not listening on " + config_.listen + ": " + failure_;
  if (!started_) return "NCID server not started";
  if (!server_.isListening()) return "NCID server stopped";
  const QHostAddress a = server_.serverAddress();
  // The wildcard shows as "*" and an IPv6 host is bracketed so the port suffix is unambiguous, as
  // in "[::1]:port".
  std::string host = a == QHostAddress::Any ? std::string("*") : a.toString().toStdString();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const std::size_t n = clients_.size();
  return "NCID server listening on " + host + ":" + std::to_string(server_.serverPort()) + ", " +
         std::to_string(n) + (n == 1 ? " client" : " clients");
}

std::string NcidServer::RefusalReason(const std::string& address) const {
  // The total limit is checked first, so a full server gives that reason even for an address that
  // is also at its own limit.
  if (clients_.size() >= static_cast<std::size_t>(kMaxClients))
    return "already " + std::to_string(kMaxClients) + " clients";
  // Counts current clients with exactly the same address text; with kMaxPerAddress 4, a fifth
  // connection from one host is refused.
  const auto fromThere = std::count_if(clients_.begin(), clients_.end(),
                                       [&](const auto& c) { return c->address == address; });
  if (fromThere >= kMaxPerAddress)
    return "already " + std::to_string(kMaxPerAddress) + " clients from this address";
  return {};
}

bool NcidServer::LogDue(const std::string& kind, const std::string& address) {
  const auto now = std::chrono::steady_clock::now();
  const auto interval = std::chrono::milliseconds(logIntervalMs_);
  // Entries of the past are forgotten, so that many addresses cannot grow the map.
  std::erase_if(lastLogged_, [&](const auto& e) { return now - e.second >= interval; });
  // try_emplace inserts only when the key is absent, and an existing entry's time is never
  // refreshed. With a 60000 ms interval, refusals at 0 s, 30 s and 61 s are logged at 0 s and 61
  // s, because the sweep drops the entry once it is 60 s old.
  return lastLogged_.try_emplace(kind + " " + address, now).second;
}

void NcidServer::OnNewConnection() {
  // Drains every pending connection in one signal, since several may be queued.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    const std::string address = AddressText(*socket);
    const std::string refusal = RefusalReason(address);
    if (!refusal.empty()) {
      if (LogDue("refused", address)) Report("NCID server: refused " + address + ": " + refusal);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto client = std::make_unique<Client>();
    client->socket = socket;
    client->peer = PeerText(*socket);
    client->address = address;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // What one turn of the event loop takes from a client that floods.
    socket->setReadBufferSize(64 * 1024);
    // Abort and deleteLater close and free a refused socket at once, without sending it anything.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    // Removed from the event loop, so a disconnect seen inside a write never pulls a client
    // out of the list while SendCall walks it.
    connect(
        socket, &QTcpSocket::disconnected, this, [this, socket] { Remove(socket); },
        Qt::QueuedConnection);
    // Both timers are children of the socket and die with it. The hello timeout looks the client
    // up again, and FinishStartup ignores a client already loading or live.
    auto* hello = new QTimer(socket);
    hello->setSingleShot(true);
    connect(hello, &QTimer::timeout, this, [this, socket] {
      if (Client* c = Find(socket)) FinishStartup(*c);
    });
    // Measured from the accept, not from the last line: one line at any time before it fires keeps
    // the client, because heard never resets.
    auto* silence = new QTimer(socket);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, this, [this, socket] { OnSilence(socket); });
    // The reference stays valid after the move, since the unique_ptr keeps the Client's address
    // fixed while the vector grows.
    Client& c = *client;
    clients_.push_back(std::move(client));
    Write(c, ncid::ServerGreeting(kServerName));
    hello->start(helloWaitMs_);
    silence->start(silenceLimitMs_);
  }
}

void NcidServer::OnSilence(QTcpSocket* socket) {
  const Client* c = Find(socket);
  // A client already removed, or one that has sent any line, is left alone.
  if (!c || c->heard) return;
  if (LogDue("dropped", c->address))
    Report("NCID server: dropped " + c->peer + ": sent nothing in " +
           std::to_string(silenceLimitMs_) + " ms");
  Remove(socket);
}

void NcidServer::OnReadyRead(QTcpSocket* socket) {
  Client* c = Find(socket);
  if (!c) {
    // A readyRead can still reach a socket no longer in clients_; its bytes are read and
    // discarded.
    socket->readAll();
    return;
  }
  const QByteArray bytes = socket->readAll();
  const ncid::LineCutter::FeedResult fed =
      c->cutter.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                     [this, c](std::string_view line) { OnClientLine(*c, line); });
  // Only the first overlong line of a connection is logged.
  if (fed.overlong > 0 && !c->overlongLogged) {
    c->overlongLogged = true;
    Report("NCID server: dropped a line of over " + std::to_string(ncid::LineCutter::kMaxLine) +
           " bytes from " + c->peer);
  }
}

void NcidServer::OnClientLine(Client& c, std::string_view line) {
  // Set before the checks below, so even ignored lines satisfy the silence limit.
  c.heard = true;
  // After the connection start nothing a client says is answered.
  if (c.live || c.loading) return;
  // KeepAlive and Hello keep waiting for the hello timer; no_log ends the startup without a log,
  // and any other line ends it with one.
  switch (ncid::ClassifyClientLine(ncid::CleanField(line))) {
    case ncid::ClientLine::KeepAlive:
    case ncid::ClientLine::Hello:
      break;
    case ncid::ClientLine::HelloNoLog:
      c.sendLog = false;
      FinishStartup(c);
      break;
    case ncid::ClientLine::Other:
      FinishStartup(c);
      break;
  }
}

void NcidServer::FinishStartup(Client& c) {
  if (c.live || c.loading) return;
  // No log is sent when the client declined it, logLines is zero or less, or no provider exists:
  // EndStartup gets no calls and sendLog false.
  if (!c.sendLog || config_.logLines <= 0 || !history_) {
    EndStartup(c, {}, false);
    return;
  }
  // Calls that complete while the log is read are held and follow it.
  c.loading = true;
  // loading is set before the provider is called, so a later line or the hello timer cannot start
  // a second fetch.
  QTcpSocket* socket = c.socket;
  // Captures the socket, not the Client, because the client may be removed before the provider
  // answers; Find decides whether the answer is still wanted.
  const auto done = [this, socket](std::vector<CompletedCall> calls, bool ok) {
    if (Client* client = Find(socket); client && client->loading)
      EndStartup(*client, std::move(calls), ok);
  };
  // A provider that throws counts as a failed read: no calls, ok false.
  try {
    history_(config_.logLines, socket, done);
  } catch (...) {
    done({}, false);
  }
}

void NcidServer::EndStartup(Client& c, std::vector<CompletedCall> calls, bool sendLog) {
  // Keeps only the newest logLines calls; with 12 calls and logLines 10, the first two are erased.
  if (calls.size() > static_cast<std::size_t>(config_.logLines))
    calls.erase(calls.begin(), calls.end() - config_.logLines);
  // The section, the startup end and the held call lines go out in one write, so calls held during
  // startup follow the log in order.
  const auto send = [this](Client& client, const std::string& section) {
    client.loading = false;
    client.live = true;
    std::string out = section;
    out += ncid::kStartupEnd;
    out += client.held;
    client.held.clear();
    Write(client, out);
  };
  // An empty log is formatted inline on the owning thread; sendLog still decides whether it reads
  // as empty or as not sent.
  if (calls.empty()) {
    send(c, ncid::CallLogSection({}, config_.line, sendLog));
    return;
  }
  // The lines of a long log are made on a pool thread, so calls to the others go on
  // meanwhile; the client's own wait in held. Gone with its socket, the answer is dropped.
  c.loading = true;
  QTcpSocket* socket = c.socket;
  // Parented to the socket, so the watcher is destroyed with a removed client; the Find check
  // covers a client removed before the result arrives.
  auto* watcher = new QFutureWatcher<std::string>(socket);
  connect(watcher, &QFutureWatcher<std::string>::finished, this, [this, socket, watcher, send] {
    watcher->deleteLater();
    if (Client* client = Find(socket); client && client->loading) send(*client, watcher->result());
  });
  watcher->setFuture(
      QtConcurrent::run(&pool_, [calls = std::move(calls), line = config_.line, sendLog] {
        return ncid::CallLogSection(calls, line, sendLog);
      }));
}

void NcidServer::SendCall(const CompletedCall& call) {
  // With no clients, the call line is never formatted.
  if (clients_.empty()) return;
  const std::string line = ncid::FormatCallLine("CID", ncid::NcidFieldsOf(call, config_.line));
  // Slow clients are removed after the loop, because Remove erases from clients_ and would break
  // the iteration.
  std::vector<QTcpSocket*> slow;
  for (const auto& c : clients_) {
    // A client still in startup gets the line appended to held; held beyond kMaxWaiting bytes also
    // drops it.
    if (!c->live) {
      c->held += line;
      if (static_cast<qint64>(c->held.size()) > kMaxWaiting) slow.push_back(c->socket);
      continue;
    }
    Write(*c, line);
    // After the flush, bytesToWrite is what the system did not take; above 64 KiB the client is
    // treated as not reading.
    if (c->socket->bytesToWrite() > kMaxWaiting) slow.push_back(c->socket);
  }
  for (QTcpSocket* socket : slow) {
    const Client* c = Find(socket);
    if (!c) continue;
    // The reported amount adds the socket's unsent bytes to the held lines.
    const qint64 waiting = socket->bytesToWrite() + static_cast<qint64>(c->held.size());
    Report("NCID server: dropped " + c->peer + ": not reading, " + std::to_string(waiting) +
           " bytes waiting");
    Remove(socket);
  }
}

void NcidServer::Write(Client& c, const std::string& bytes) {
  // A socket no longer connected is skipped; its removal comes through the queued disconnected
  // signal.
  if (c.socket->state() != QAbstractSocket::ConnectedState) return;
  c.socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Hand the bytes to the system now rather than on the next turn of the event loop.
  c.socket->flush();
}

// A linear search is enough, with at most kMaxClients entries.
NcidServer::Client* NcidServer::Find(QTcpSocket* socket) {
  for (const auto& c : clients_)
    if (c->socket == socket) return c.get();
  return nullptr;
}

void NcidServer::Remove(QTcpSocket* socket) {
  const auto it = std::find_if(clients_.begin(), clients_.end(),
                               [socket](const auto& c) { return c->socket == socket; });
  if (it == clients_.end()) return;
  clients_.erase(it);
  // Signals are cut before abort. A later call for the same socket finds no entry and returns
  // early, so removing twice does nothing.
  disconnect(socket, nullptr, this, nullptr);
  socket->abort();
  socket->deleteLater();
}

void NcidServer::Report(const std::string& text) const {
  // Without a log function, reports are dropped.
  if (log_) log_(text);
}
