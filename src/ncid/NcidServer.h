#pragma once
// NcidServer: an NCID server for NCID clients (phones, desktop pop-ups, other programs) on
// TCP. Every client connected gets each completed call as one "CID:" line.
//
// Connection start, per client: "200 Server: xapvynCID <version>" and "210 API 1.0 Feature
// Set 1" at once; then the server waits for HELLO lines (up to the hello wait, 150 ms unless
// set, or until the client sends "HELLO: CMD: no_log" or any line that is not a HELLO line),
// then sends the call log: the last LogLines calls from the history provider as CIDLOG:
// lines and "250 End of call log"; "252 Call log empty" when it has none; "251 Call log not
// sent" after no_log, with LogLines 0, without a provider or when it fails. Then "300 End of
// connection startup". The provider answers from the event loop (the call history reads on a
// thread of its own) and the log's lines are made on a pool thread, so a long call log never
// delays a call to the other clients. A call that completes during the start is sent right
// after it.
//
// Bounds, so that no client can hurt the program or the other clients:
//  - at most kMaxClients clients, and at most kMaxPerAddress from one address, so that one
//    host cannot take every place; a further connection is closed at once; refusals are
//    logged once per address and minute;
//  - a client that has sent no line at all (no HELLO, not even a keep-alive) within the
//    silence limit (kSilenceLimitMs unless set) is dropped, so silent connections cannot
//    hold places for ever; logged once per address and minute;
//  - a client that does not read is dropped, with one log line, once more than kMaxWaiting
//    bytes wait for it after a call line; writes never block, so the others are not delayed;
//  - client input is cut into lines of at most 4 kB (a longer line is dropped; the first one
//    of each connection is logged) and cleaned; keep-alives (empty lines) and every line
//    apart from HELLO at the start are ignored and never answered.
//
// Start listens on config.listen; a listen failure or a bad address is one log line naming
// the address and the setting "[NCID] Listen". An empty address leaves the server off.
// SendCall is the slot for CallEvents::callCompleted; it returns at once and never throws.
// State() is a one-line text for status pages. Everything runs on the owning thread.
#include <QObject>
#include <QTcpServer>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/CompletedCall.h"
#include "ncid/NcidConfig.h"

class QTcpSocket;

class NcidServer : public QObject {
  Q_OBJECT
 public:
  // The last n completed calls, oldest first (the order of the CIDLOG: lines), handed to done
  // later from the event loop, unless context is gone by then; ok false when they could not
  // be read. Fewer when there are fewer; more are cut to the last n.
  using LogDone = std::function<void(std::vector<CompletedCall> calls, bool ok)>;
  using History = std::function<void(int n, QObject* context, LogDone done)>;
  using Log = std::function<void(const std::string& text)>;

  static constexpr int kMaxClients = 32;
  static constexpr qint64 kMaxWaiting = 64 * 1024;
  static constexpr int kHelloWaitMs = 150;
  static constexpr int kMaxPerAddress = 4;
  static constexpr int kSilenceLimitMs = 30000;
  static constexpr int kLogIntervalMs = 60000;

  NcidServer(ncid::NcidServerConfig config, History history, Log log, QObject* parent = nullptr);
  ~NcidServer() override;

  void SetHelloWait(int ms) { helloWaitMs_ = ms; }
  // How long a client may stay without sending a line.
  void SetSilenceLimit(int ms) { silenceLimitMs_ = ms; }
  // How often refusals and drops of one address are logged at most.
  void SetRefusalLogInterval(int ms) { logIntervalMs_ = ms; }

  // Listens on config.listen; true when listening. False, without a log line, when the
  // address is empty (server off); false with one log line when it cannot listen.
  bool Start();
  // Stops listening and closes every client.
  void Stop();

  bool Listening() const { return server_.isListening(); }
  quint16 Port() const { return server_.serverPort(); }
  int ClientCount() const { return static_cast<int>(clients_.size()); }
  std::string State() const;

 public slots:
  void SendCall(const CompletedCall& call);

 private:
  struct Client;

  void OnNewConnection();
  // Why a connection from address is not taken; empty when it is.
  std::string RefusalReason(const std::string& address) const;
  void OnSilence(QTcpSocket* socket);
  // True when a line of this kind about this address may be logged now.
  bool LogDue(const std::string& kind, const std::string& address);
  void OnReadyRead(QTcpSocket* socket);
  void OnClientLine(Client& client, std::string_view line);
  void FinishStartup(Client& client);
  void EndStartup(Client& client, std::vector<CompletedCall> calls, bool sendLog);
  void Write(Client& client, const std::string& bytes);
  Client* Find(QTcpSocket* socket);
  void Remove(QTcpSocket* socket);
  void Report(const std::string& text) const;

  ncid::NcidServerConfig config_;
  History history_;
  Log log_;
  QTcpServer server_;
  QThreadPool pool_;  // makes the lines of long call logs, one at a time
  std::vector<std::unique_ptr<Client>> clients_;
  int helloWaitMs_ = kHelloWaitMs;
  int silenceLimitMs_ = kSilenceLimitMs;
  int logIntervalMs_ = kLogIntervalMs;
  // When a refusal or drop was last logged, per kind and address.
  std::map<std::string, std::chrono::steady_clock::time_point> lastLogged_;
  std::string failure_;  // why the last Start did not listen
  bool started_ = false;
};
