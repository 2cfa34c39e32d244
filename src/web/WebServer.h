#pragma once
// WebServer: the built-in web page and its JSON API, on a small HTTP/1.1 server of its own
// (QTcpServer). Read-only: it shows the recent calls and the program's state, nothing more.
//
//   GET /                       the page (index.html, app.js, app.css compiled in)
//   GET /api/calls?limit=N&before=T&before_id=I&search=S   the history, newest first, N
//                               from 1 to 500 (default 50); T is epoch ms or UTC ISO 8601:
//                               calls older than T, or with before_id, the calls after the
//                               call (T, I) (time and id); "next" and "nextId" in the answer
//                               are T and I for the following page (see WebJson.h)
//   GET /api/status             the status bar's values (see WebStatus)
//   GET /api/events?since=T     server-sent events: "status" at once and on every change,
//                               "call" per completed call (its "id:" the call's epoch ms),
//                               "update" per renamed call, and "live" once the stream is
//                               caught up. With the Last-Event-ID header of a reconnect (or
//                               since=T, epoch ms, on a first connection) the calls from that
//                               time on come first, oldest first, at most 500 (the last call
//                               seen among them), then "live"; without either "live" at once.
//                               Calls that complete meanwhile follow in order.
// HEAD works wherever GET does; other methods get 405. Every answer closes its connection
// (apart from the event stream) and carries a Content-Security-Policy that allows only the
// page's own files, so no inline script runs.
//
// Authentication: when the plan has a user, every request (the page's files too) needs
// HTTP basic authentication with that user and password, else 401. CheckWebConfig (see
// WebConfig.h) refuses to serve a non-loopback address without one; Start logs its reason.
// Wrong passwords are answered late, from a timer (see LoginThrottle: a growing delay per
// client address, answers to one address one after another); the program never waits for
// them. Every limits.reportMs (a minute) one line per address that failed, with the
// count: "Web page: 3 failed logins from 10.0.0.9 in the last minute".
//
// Without a user the listener is a loopback one, and it answers only requests whose Host
// names this machine: "localhost", a loopback address, the host name (also with its
// domain), an address of an interface, or the [Web] Listen host. Any other Host gets 421,
// so a page of another site whose name points at 127.0.0.1 reads nothing. A request
// without Host (not from a browser) is answered.
//
// Bounds, so that no client can hurt the program or the other clients. A client is its
// address (an IPv6 client its /64 network):
//  - page and API requests: at most limits.maxClients connections (64), and
//    limits.maxClientsPerAddress (8) from one client; a further one is closed at once,
//    with one log line per client and limits.reportMs;
//  - live-update streams have slots of their own, so they never take a page's: at most
//    limits.maxStreams (64), limits.maxStreamsPerAddress (8) from one client; a further
//    one gets 503 with Retry-After (the page tries again later), logged likewise;
//  - a request head longer than limits.maxHead (8 kB) gets 431, a body 413;
//  - a connection that has not sent a whole request within limits.idleMs (10 s) of
//    connecting gets 408 and is closed;
//  - writes never block: an event-stream client with more than limits.maxWaiting bytes
//    still unsent is dropped (one log line per run), so a slow or hostile client never
//    delays a call; a comment line every limits.keepAliveMs keeps idle streams open.
// The status goes out when PushStatus is called (the program calls it on a link change) and
// when a look every limits.statusPollMs, made only while streams are open, finds a change.
// The call slots build one event text and queue it; it is written to every stream from the
// event loop, after every other output has had the call. They return at once and never
// throw. The providers are called on this thread, from request handlers only; the calls
// provider answers later from the event loop (the history reads on a thread of its own), so
// a search never delays a call. An answer that does not come within limits.idleMs gets 503.
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/CompletedCall.h"
#include "history/CallQuery.h"
#include "history/StoredCall.h"
#include "web/HttpRequest.h"
#include "web/LoginThrottle.h"
#include "web/WebConfig.h"
#include "web/WebJson.h"

class QTcpSocket;

class WebServer : public QObject {
  Q_OBJECT
 public:
  using Time = std::chrono::system_clock::time_point;
  // The calls query asks for (the call history's Query): done gets them later, from the
  // event loop, unless context is gone by then; ok false when they could not be read.
  using CallsDone = std::function<void(std::vector<StoredCall> calls, bool ok)>;
  using CallsProvider =
      std::function<void(const CallQuery& query, QObject* context, CallsDone done)>;
  using StatusProvider = std::function<web::WebStatus()>;
  using Log = std::function<void(const std::string& text)>;

  struct Limits {
    int maxClients = 64;  // page and API connections
    int maxClientsPerAddress = 8;
    int maxStreams = 64;  // live-update streams
    int maxStreamsPerAddress = 8;
    int loginDelayMs = 500;  // the first wrong password's delay, doubled per further one
    int loginMaxDelayMs = 10000;
    int reportMs = 60000;  // failed logins and refusals: at most one line per address
    std::size_t maxHead = 8192;
    int idleMs = 10000;
    qint64 maxWaiting = 256 * 1024;
    int keepAliveMs = 15000;
    int statusPollMs = 1000;  // how often the status is looked at for changes
  };
  static constexpr int kDefaultCalls = 50;
  static constexpr int kMaxCalls = 500;
  static constexpr std::size_t kMaxSearch = 100;

  WebServer(web::WebConfig config, CallsProvider calls, StatusProvider status, Log log,
            QObject* parent = nullptr);
  ~WebServer() override;

  // Set before Start (tests use short times).
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // Listens on the configured address; true when listening. False without a log line when
  // the address is empty; false with one log line when the settings forbid it or the
  // address cannot be used.
  bool Start();
  // Stops listening and closes every connection.
  void Stop();

  bool Listening() const { return server_.isListening(); }
  quint16 Port() const { return server_.serverPort(); }
  int ConnectionCount() const { return static_cast<int>(clients_.size()); }
  int StreamCount() const;
  // Answers to requests with a wrong (or, after wrong ones, right) password, not yet due.
  int HeldCount() const;

 public slots:
  void OnCallCompleted(const CompletedCall& call);
  void OnCallUpdated(const CompletedCall& call);
  // Sends the status to every stream when it changed (the uptime aside).
  void PushStatus();

 private:
  struct Client;

  void OnNewConnection();
  void OnReadyRead(Client& client);
  void Handle(Client& client, const web::HttpRequest& request);
  void Serve(Client& client, const web::HttpRequest& request);
  int Count(bool streams, const std::string* address) const;
  void Refuse(const std::string& key, const std::string& text);
  void ReportLogins();
  void Respond(Client& client, int status, const std::string& type, const std::string& body,
               bool headOnly, const std::string& extraHeaders = {});
  void AnswerCalls(Client& client, const web::HttpRequest& request, bool headOnly);
  void StartStream(Client& client, const web::HttpRequest& request, bool headOnly);
  void Queue(std::string event);
  void SendQueued();
  void Broadcast(const std::string& event);
  bool Write(Client& client, const std::string& bytes);
  web::WebStatus CurrentStatus();
  Client* Find(QTcpSocket* socket);
  void Remove(QTcpSocket* socket);
  void Report(const std::string& text) const;

  web::WebConfig config_;
  CallsProvider calls_;
  StatusProvider status_;
  Log log_;
  Limits limits_;
  web::ListenPlan plan_;
  QTcpServer server_;
  QTimer keepAlive_;
  QTimer statusPoll_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::map<std::string, std::pair<std::string, std::string>> files_;  // path -> type, bytes
  std::vector<std::string> hostNames_;  // this machine's names and addresses, for Host
  web::LoginThrottle throttle_;
  QTimer loginReport_;
  // When a refusal of each kind (and address) was last logged.
  std::map<std::string, std::chrono::steady_clock::time_point> refusalsLogged_;
  std::string lastLinkState_;
  std::optional<Time> linkSince_;
  std::string queued_;      // call events not yet written to the streams
  std::string lastStatus_;  // the last status sent, without the uptime
  bool droppedSlow_ = false;
};
