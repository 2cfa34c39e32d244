#pragma once
// BoxLink: a network caller-ID box (CIDCommPort "host:port") as the caller-ID link's
// transport, over one TCP socket.
//
// Open starts connecting and returns at once (false until connected): one attempt and
// five retries, the connect interval apart, then "Unable to connect to CM11A via TCP "
// and the owner's OpenFailed. A connection made ends with the owner's Opened.
//
// After a peer close or a socket error it reconnects by itself: at once when an
// established connection ended (after the connect interval when it lasted under a
// second), after the connect interval when a connect attempt failed (so a box that is
// off is not hammered). "TCP Port Connect Closed" is reported at most 3 times in a row
// (until data without "Port not available." arrives or a command is sent), socket errors
// at most 3 times until a connection is made. Nothing reconnects while the program shuts
// down.
//
// A box still unreachable after the six attempts of the connect, or after a reconnect
// that failed, is tried again forever: after the connect interval, doubling up to the box
// retry limit (60 s). When a connection is made after such a failure one "... back" line
// is logged and the owner's Opened says so (the init string goes out again).
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <string>

#include "cid/LinkTransport.h"
#include "common/Backoff.h"

class BoxLink : public LinkTransport {
 public:
  static constexpr int kConnectInterval = 2000;
  static constexpr int kConnectAttempts = 6;
  static constexpr int kReportLimit = 3;
  // A connection closed by the box sooner than this is retried after the connect
  // interval instead of at once.
  static constexpr int kQuickCloseMs = 1000;
  static constexpr int kRetryMaxMs = 60000;

  explicit BoxLink(LinkOwner& owner);
  ~BoxLink() override;

  void SetConnectInterval(int ms) { connectInterval_ = ms; }
  // Limit of the backoff between attempts to reach a box that is away.
  void SetRetryMax(int ms) { retryMax_ = ms; }
  QTcpSocket& Socket() { return socket_; }

  bool Open(const std::string& portText, const LinkTarget& target,
            const std::string& portSettings) override;
  void Close() override;
  bool IsOpenOn(const LinkTarget& target) const override;
  bool Write(const std::string& text) override;
  std::string ErrorText() const override;
  LinkPhase Phase() const override;
  bool Retrying() const override { return lost_; }
  bool Connecting() const override { return connectTimer_.isActive(); }
  int Tries() const override { return tries_; }
  void NameSource(CallerIdCall& call) const override;

 private:
  std::string Address() const { return host_ + ":" + std::to_string(port_); }
  void StartConnect();
  void ConnectFailed();
  void Lost();
  void ScheduleReconnect(int delayMs);
  void OnReconnectTimer();
  void OnConnectTimer();
  void OnConnected();
  void OnReadyRead();
  void OnDisconnected();
  void OnError(QAbstractSocket::SocketError error);

  QTcpSocket socket_;
  QTimer connectTimer_;      // the six attempts of an open
  QTimer reconnectTimer_;    // the next attempt after a loss
  std::string connectPort_;  // the port text of the box being connected
  std::string host_;
  quint16 port_ = 0;
  int connectInterval_ = kConnectInterval;
  int retryMax_ = kRetryMaxMs;
  Backoff retry_{kConnectInterval, kRetryMaxMs};  // reaching a box that is away
  bool lost_ = false;         // the box could not be reached; retried until back
  bool ownClose_ = false;     // our own close of the socket is not a peer close
  bool established_ = false;  // the current attempt reached Connected
  int tries_ = 0;
  int closeReports_ = 0;
  int errorReports_ = 0;
  QElapsedTimer connectedAt_;
};
