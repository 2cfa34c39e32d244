#pragma once
// NcidSource: takes calls from an NCID server (CIDCommPort "ncid:host:port"), as an NCID
// client on TCP. For each "CID:" line of the server it emits callReceived(number, name),
// both cleaned of control bytes and trimmed, as the server wrote them ("NO NAME",
// "PRIVATE", "OUT-OF-AREA" and "NO-NUMBER" come through as words), and callHeard with the
// call read as every source's calls are. The greeting and every other line are ignored.
//
// The call log (CIDLOG: lines) that a server sends at each connection start is history at
// the first connection. After a reconnect, a call in it that the source never took and
// that is no older than the last call it took was rung while the link was down: it is
// heard late (CallerIdCall::late, at its own time), once, and counted in one log line.
//
// It sends nothing but a keep-alive (one LF) every keep-alive interval (60 s) while
// connected; a server that goes silent without closing is found dead by TCP keep-alive
// within 90 s (kDeadPeerSeconds) and connected again. When the connection fails, ends, or a connect
// gets no answer within the connect timeout (10 s), it connects again by itself after a pause that
// starts at 2 s and doubles up to 60 s, and starts again at 2 s once a connection is made. The log
// gets one line when the link is lost (or the first connect fails) and one when it is back (or
// first made), not one per attempt. Lines are cut at 4 kB: a longer line is dropped (the first one
// of each connection is logged), so an endless line without line end costs no more than 4 kB and
// never stops the reading. All intervals can be set (tests use milliseconds).
//
// A slot connected to callReceived may call Stop; it must not delete the source. Everything
// runs on the owning thread.
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>

#include "calls/CallerIdSource.h"
#include "common/Backoff.h"
#include "common/LinkState.h"
#include "ncid/LineCutter.h"
#include "ncid/NcidProtocol.h"

class NcidSource : public CallerIdSource {
  Q_OBJECT
 public:
  using Log = std::function<void(const std::string& text)>;

  static constexpr int kKeepAliveMs = 60000;
  static constexpr int kRetryFirstMs = 2000;
  static constexpr int kRetryMaxMs = 60000;
  static constexpr int kConnectTimeoutMs = 10000;
  // A silent server (no close, no answer) is found dead within this time: TCP keep-alive
  // probes after a third of it, and a limit on unacknowledged data.
  static constexpr int kDeadPeerSeconds = 90;

  NcidSource(std::string host, int port, Log log, QObject* parent = nullptr);
  ~NcidSource() override;

  void SetKeepAliveInterval(int ms) { keepAliveMs_ = ms; }
  void SetRetryIntervals(int firstMs, int maxMs) { retry_.Set(firstMs, maxMs); }
  void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

  // Connects now and keeps connecting until Stop.
  void Start() override;
  // Closes the connection; no more attempts until Start.
  void Stop() override;

  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  // The connection's socket (-1 while none), for its options.
  qintptr Descriptor() const { return socket_.socketDescriptor(); }
  // "host:port"
  std::string Target() const;
  // One line for status pages.
  std::string StateText() const;
  // The same as a value: open, trying (connecting or waiting to reconnect, with the last
  // error) or down (stopped).
  LinkState State() const override;
  std::string Describe() const override { return "NCID server " + Target(); }

 signals:
  // The server's words as it wrote them; callHeard carries the same call read as a call.
  void callReceived(const std::string& number, const std::string& name);

 private:
  void Connect();
  void OnConnected();
  void OnUnconnected();
  void OnReadyRead();
  void OnKeepAlive();
  void OnConnectTimeout();
  void Report(const std::string& text) const;
  static void SetDeadPeerTimes(int fd);
  CallerIdCall Heard(const ncid::ReceivedCall& call) const;
  // Notes a call as taken; false when it was taken before.
  bool Remember(const ncid::ReceivedCall& call);
  void TakeLogged(const ncid::ReceivedCall& call);
  void EndOfLog();

  std::string host_;
  int port_;
  Log log_;
  QTcpSocket socket_;
  QTimer retryTimer_;
  QTimer keepAliveTimer_;
  QTimer connectTimer_;
  ncid::LineCutter cutter_;

  int keepAliveMs_ = kKeepAliveMs;
  int connectTimeoutMs_ = kConnectTimeoutMs;
  Backoff retry_{kRetryFirstMs, kRetryMaxMs};

  bool running_ = false;
  bool up_ = false;            // the link was reported up
  bool downReported_ = false;  // the failure of the current outage was reported
  bool overlongLogged_ = false;
  std::string lastError_;
  // Calls taken (live and from call logs), so a re-sent log gives each one once.
  static constexpr std::size_t kSeenLimit = 10000;
  std::unordered_set<std::string> seen_;
  std::deque<std::string> seenOrder_;
  long long newestMinute_ = -1;  // of the newest call taken, yyyymmddhhmm
  long long catchUpFrom_ = -1;
  bool hadConnection_ = false;  // a connection was made before the current one
  bool catchUp_ = false;        // the current connection's call log may hold missed calls
  int caughtUp_ = 0;
};
