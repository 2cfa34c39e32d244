#include "cid/BoxLink.h"

BoxLink::BoxLink(LinkOwner& owner) : LinkTransport(owner) {
  reconnectTimer_.setSingleShot(true);
  connect(&connectTimer_, &QTimer::timeout, this, &BoxLink::OnConnectTimer);
  connect(&reconnectTimer_, &QTimer::timeout, this, &BoxLink::OnReconnectTimer);
  connect(&socket_, &QTcpSocket::connected, this, &BoxLink::OnConnected);
  connect(&socket_, &QTcpSocket::readyRead, this, &BoxLink::OnReadyRead);
  connect(&socket_, &QTcpSocket::disconnected, this, &BoxLink::OnDisconnected);
  connect(&socket_, &QTcpSocket::errorOccurred, this, &BoxLink::OnError);
}

BoxLink::~BoxLink() {
  // The socket is destroyed after this body; none of its signals may reach a
  // half-destroyed link.
  socket_.disconnect(this);
  socket_.abort();
}

bool BoxLink::Open(const std::string& portText, const LinkTarget& target, const std::string&) {
  tries_ = 0;
  if (!target.Usable()) {
    owner_.LogFailure("NetCallerID OpenCommPort " + portText, 1, target.reason);
    owner_.SetPortStatus(portText, false, target.reason);
    return false;
  }
  const bool sameTarget = host_ == target.host && port_ == target.port;
  if (socket_.state() == QAbstractSocket::ConnectedState && sameTarget) {
    owner_.SetPortStatus(portText, true);
    return true;
  }
  // A connect under way is left to finish; what waits for it is done when it ends.
  if (connectTimer_.isActive() && sameTarget) return false;
  // One attempt now and five more, the connect interval apart, without waiting here:
  // OnConnected or ConnectFailed finishes the open.
  reconnectTimer_.stop();
  host_ = target.host;
  port_ = static_cast<quint16>(target.port);
  connectPort_ = portText;
  connectTimer_.start(connectInterval_);
  StartConnect();
  if (socket_.state() == QAbstractSocket::ConnectedState) return true;
  owner_.SetPortStatus(portText, false, "connecting");
  return false;
}

void BoxLink::Close() {
  connectTimer_.stop();
  reconnectTimer_.stop();
  lost_ = false;
  ownClose_ = true;
  socket_.abort();
  ownClose_ = false;
}

bool BoxLink::IsOpenOn(const LinkTarget& target) const {
  return socket_.state() == QAbstractSocket::ConnectedState && host_ == target.host &&
         port_ == target.port;
}

bool BoxLink::Write(const std::string& text) {
  closeReports_ = 0;
  return socket_.write(text.data(), static_cast<qint64>(text.size())) >= 0;
}

std::string BoxLink::ErrorText() const { return LocalText(socket_.errorString()); }

LinkPhase BoxLink::Phase() const {
  if (socket_.state() == QAbstractSocket::ConnectedState) return LinkPhase::Open;
  if (lost_ || connectTimer_.isActive() || reconnectTimer_.isActive() ||
      socket_.state() != QAbstractSocket::UnconnectedState)
    return LinkPhase::Trying;
  return LinkPhase::Down;
}

void BoxLink::NameSource(CallerIdCall& call) const {
  call.source = CallSource::NetworkBox;
  call.sourceDetail = Address();
}

void BoxLink::StartConnect() {
  ownClose_ = true;
  socket_.abort();
  ownClose_ = false;
  established_ = false;
  socket_.connectToHost(QString::fromLatin1(host_.data(), static_cast<qsizetype>(host_.size())),
                        port_);
}

void BoxLink::ConnectFailed() {
  connectTimer_.stop();
  owner_.OpenFailed(connectPort_, "Unable to connect to CM11A via TCP " + connectPort_,
                    "unable to connect");
  Lost();
}

void BoxLink::Lost() {
  if (owner_.IsShuttingDown()) return;
  if (lost_) {
    if (!reconnectTimer_.isActive()) reconnectTimer_.start(retry_.Last());
    return;
  }
  lost_ = true;
  // Later failures are not reported one by one: one line when the box is back.
  errorReports_ = kReportLimit;
  retry_.Set(connectInterval_, retryMax_);
  reconnectTimer_.start(retry_.Next());
}

void BoxLink::ScheduleReconnect(int delayMs) {
  if (owner_.IsShuttingDown()) return;
  if (reconnectTimer_.isActive() && reconnectTimer_.remainingTime() <= delayMs) return;
  reconnectTimer_.start(delayMs);
}

void BoxLink::OnReconnectTimer() {
  if (owner_.IsShuttingDown()) return;
  StartConnect();
  if (lost_) {
    // The next attempt, which also ends one that never gets an answer.
    reconnectTimer_.start(retry_.Next());
  }
}

void BoxLink::OnConnectTimer() {
  ++tries_;
  if (socket_.state() == QAbstractSocket::ConnectedState) {
    connectTimer_.stop();
  } else if (tries_ < kConnectAttempts) {
    StartConnect();
  } else {
    ConnectFailed();
  }
}

void BoxLink::OnConnected() {
  connectTimer_.stop();
  established_ = true;
  connectedAt_.start();
  errorReports_ = 0;
  const bool wasLost = lost_;
  if (lost_) {
    reconnectTimer_.stop();
    lost_ = false;
    owner_.Log("xapvynCID network caller-ID box " + Address() + " back");
  }
  owner_.Opened(connectPort_, wasLost);
}

void BoxLink::OnReadyRead() {
  const QByteArray bytes = socket_.readAll();
  const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (text.empty()) return;
  owner_.Received(text, 2);
  if (text.find("Port not available.") == std::string::npos) closeReports_ = 0;
}

void BoxLink::OnDisconnected() {
  if (ownClose_ || owner_.IsShuttingDown()) return;
  // Text that came with the close is still in the socket's buffer.
  if (socket_.bytesAvailable() > 0) OnReadyRead();
  if (closeReports_ < kReportLimit) {
    ++closeReports_;
    owner_.Log("TCP Port Connect Closed");
  }
  // Reconnecting from inside the socket's own disconnect signal would be undone
  // by the socket's clean-up after it; the timer starts it right after. A box
  // that hangs up at once (its port busy, "Port not available.") is retried after
  // the connect interval, so the link does not spin connecting and closing.
  const bool quickClose = connectedAt_.isValid() && connectedAt_.elapsed() < kQuickCloseMs;
  ScheduleReconnect(quickClose ? connectInterval_ : 0);
  owner_.Lost("connection closed by " + Address());
}

void BoxLink::OnError(QAbstractSocket::SocketError error) {
  if (ownClose_ || owner_.IsShuttingDown()) return;
  // A peer close is reported and followed up by the disconnect handler.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  // While the connect timer runs it makes the next attempt itself.
  if (connectTimer_.isActive()) return;
  if (errorReports_ < kReportLimit) {
    ++errorReports_;
    owner_.Log("Winsock2_Error at State " + std::to_string(static_cast<int>(socket_.state())) +
               ", " + std::to_string(static_cast<int>(error)) + " " + ErrorText());
  }
  // An established connection that broke is retried at once; a failed attempt
  // only after the connect interval, backing off, so an unreachable box is not
  // hammered. While the box is lost the retry timer is already running.
  if (lost_) return;
  if (established_)
    ScheduleReconnect(0);
  else
    Lost();
}
