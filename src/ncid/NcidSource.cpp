/*
 * Acts as an NCID client, keeping one QTcpSocket connected to a server and turning its CID lines
 * into callReceived and callHeard signals. Every fall into the unconnected state goes through
 * OnUnconnected, which reports the outage once and arms a backoff retry; Connect, OnConnected and
 * the connect, keep-alive and retry timers make up the rest of the cycle. seen_ and seenOrder_
 * record every call taken, live or from a call log. After a reconnect, TakeLogged emits as late
 * calls the logged calls that were never seen and are no older than newestMinute_ was at connect
 * time. Stop must precede destruction only where a slot could still run; the destructor cuts the
 * signals itself.
 */
#include "ncid/NcidSource.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <ctime>

#include "ncid/NcidProtocol.h"

NcidSource::NcidSource(std::string host, int port, Log log, QObject* parent)
    : CallerIdSource(parent), host_(std::move(host)), port_(port), log_(std::move(log)) {
  // The retry and connect timers fire once per arming; the keep-alive timer repeats.
  retryTimer_.setSingleShot(true);
  connectTimer_.setSingleShot(true);
  // Bounds what one turn of the event loop reads from a server that floods.
  socket_.setReadBufferSize(64 * 1024);
  connect(&retryTimer_, &QTimer::timeout, this, &NcidSource::Connect);
  connect(&keepAliveTimer_, &QTimer::timeout, this, &NcidSource::OnKeepAlive);
  connect(&connectTimer_, &QTimer::timeout, this, &NcidSource::OnConnectTimeout);
  connect(&socket_, &QTcpSocket::connected, this, &NcidSource::OnConnected);
  connect(&socket_, &QTcpSocket::readyRead, this, &NcidSource::OnReadyRead);
  // The error text is stored when raised and read by OnUnconnected and StateText.
  connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    lastError_ = socket_.errorString().toStdString();
  });
  connect(&socket_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
    // A failed connect, a lost link and an abort all reach OnUnconnected through this state
    // change.
    if (s == QAbstractSocket::UnconnectedState) OnUnconnected();
    emit stateChanged();
  });
}

NcidSource::~NcidSource() {
  // running_ is cleared and the signals are cut before the abort, so the abort's state change
  // neither schedules a retry nor emits from an object being destroyed.
  running_ = false;
  disconnect(&socket_, nullptr, this, nullptr);
  socket_.abort();
}

std::string NcidSource::Target() const {
  // Any colon is taken to mean an IPv6 literal, which gets brackets.
  const bool v6 = host_.find(':') != std::string::npos;
  return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void NcidSource::SetDeadPeerTimes(int fd) {
  // A negative descriptor (no socket) leaves the options untouched.
  if (fd < 0) return;
  // A server that stops answering without closing the connection (its machine gone, a
  // cable pulled) is noticed by the kernel within kDeadPeerSeconds, not the default two
  // hours (or, with unacknowledged keep-alive lines, the 16 minutes of retransmissions).
  const int idle = kDeadPeerSeconds / 3;
  // Idle 30 s, then 6 probes 10 s apart: 30 + 6 × 10 = 90 s. The user timeout of 90000 ms bounds
  // unacknowledged data such as the keep-alive lines.
  const int interval = kDeadPeerSeconds / 9;
  const int count = 6;
  const unsigned int userTimeoutMs = static_cast<unsigned int>(kDeadPeerSeconds) * 1000;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

LinkState NcidSource::State() const {
  if (!running_) return {LinkPhase::Down, "stopped"};
  if (Connected()) return {LinkPhase::Open, {}};
  // Trying covers both connecting and waiting for the retry timer.
  return {LinkPhase::Trying, lastError_};
}

std::string NcidSource::StateText() const {
  if (!running_) return "NCID source stopped (" + Target() + ")";
  switch (socket_.state()) {
    case QAbstractSocket::ConnectedState:
      return "NCID source connected to " + Target();
    case QAbstractSocket::UnconnectedState:
      return "NCID source waiting to reconnect to " + Target() +
             (lastError_.empty() ? std::string() : " (" + lastError_ + ")");
    default:
      return "NCID source connecting to " + Target();
  }
}

void NcidSource::Start() {
  // A second Start does nothing; the backoff reset makes the first retry use the first interval.
  if (running_) return;
  running_ = true;
  retry_.Reset();
  Connect();
}

void NcidSource::Stop() {
  // Cleared before the abort, so the resulting OnUnconnected only stops timers and schedules
  // nothing.
  running_ = false;
  retryTimer_.stop();
  keepAliveTimer_.stop();
  connectTimer_.stop();
  socket_.abort();
  // Clearing both flags means the next Start logs its first success or failure again.
  up_ = false;
  downReported_ = false;
}

void NcidSource::Connect() {
  // Guards against a retry timer firing while a connect is under way or a connection is open.
  if (!running_ || socket_.state() != QAbstractSocket::UnconnectedState) return;
  lastError_.clear();
  // Clearing the cutter keeps a partial line from the old connection from joining the new
  // connection's first line.
  cutter_.Clear();
  overlongLogged_ = false;
  // Armed before connectToHost; OnConnectTimeout aborts if no connection is made in time.
  connectTimer_.start(connectTimeoutMs_);
  socket_.connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_));
}

void NcidSource::OnConnected() {
  connectTimer_.stop();
  retry_.Reset();
  socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  SetDeadPeerTimes(static_cast<int>(socket_.socketDescriptor()));
  keepAliveTimer_.start(keepAliveMs_);
  // The call log the server sends now may hold calls rung while the link was down; the
  // first connection's log is history, taken as seen.
  catchUp_ = hadConnection_;
  // Fixed at connect time: logged calls raise newestMinute_, but not the catch-up threshold of
  // this log.
  catchUpFrom_ = newestMinute_;
  hadConnection_ = true;
  caughtUp_ = 0;
  // Only a change from down to up is logged, not each reconnect attempt.
  if (!up_) Report("NCID source: connected to " + Target());
  up_ = true;
  downReported_ = false;
}

void NcidSource::OnUnconnected() {
  connectTimer_.stop();
  keepAliveTimer_.stop();
  if (!running_) return;
  // A failed connect sets the error before the state change but reports it after.
  if (lastError_.empty() && socket_.error() != QAbstractSocket::UnknownSocketError)
    lastError_ = socket_.errorString().toStdString();
  // Three cases: a lost link is logged, the first failure of an outage is logged once, and later
  // failures are silent until a connection succeeds.
  const std::string why = lastError_.empty() ? std::string() : " (" + lastError_ + ")";
  if (up_) {
    Report("NCID source: lost the link to " + Target() + why + "; reconnecting");
    up_ = false;
    downReported_ = true;
  } else if (!downReported_) {
    Report("NCID source: cannot connect to " + Target() + why + "; retrying");
    downReported_ = true;
  }
  // A retry already pending keeps its pause rather than starting another.
  if (retryTimer_.isActive()) return;
  retryTimer_.start(retry_.Next());
}

void NcidSource::OnReadyRead() {
  const QByteArray bytes = socket_.readAll();
  const ncid::LineCutter::FeedResult fed =
      cutter_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                   [this](std::string_view line) {
                     // A slot on callReceived may call Stop, after which the remaining lines of
                     // this read are ignored; running_ is checked again before callHeard.
                     if (!running_) return;
                     // Live calls are always emitted, whatever Remember returns; they are noted
                     // only so that a later log does not repeat them.
                     if (auto call = ncid::ParseCidLine(line)) {
                       Remember(*call);
                       emit callReceived(call->number, call->name);
                       if (running_) emit callHeard(Heard(*call));
                     } else if (auto logged = ncid::ParseCidLogLine(line)) {
                       TakeLogged(*logged);
                     } else if (line.substr(0, 3) == "250" || line.substr(0, 3) == "300") {
                       // Both "250" and "300" end the log; the second call finds the counter at
                       // zero and logs nothing.
                       EndOfLog();
                     }
                   });
  if (fed.overlong > 0 && !overlongLogged_ && running_) {
    overlongLogged_ = true;
    Report("NCID source: dropped a line of over " + std::to_string(ncid::LineCutter::kMaxLine) +
           " bytes from " + Target());
  }
}

CallerIdCall NcidSource::Heard(const ncid::ReceivedCall& call) const {
  // NCID's words ("PRIVATE", "NO NAME", ...) are read like every source's.
  CallerIdCall heard = ReadCallerIdCall(call.number, call.name);
  heard.source = CallSource::Ncid;
  heard.sourceDetail = Target();
  return heard;
}

bool NcidSource::Remember(const ncid::ReceivedCall& call) {
  // The key joins the raw date, time, number and name, so a call differing in any field counts as
  // new.
  std::string key = call.date + "*" + call.time + "*" + call.number + "*" + call.name;
  // newestMinute_ advances even for a call taken before.
  if (const auto minute = ncid::CallMinute(call)) newestMinute_ = std::max(newestMinute_, *minute);
  if (!seen_.insert(key).second) return false;
  seenOrder_.push_back(std::move(key));
  // The oldest key is forgotten first, which keeps at most kSeenLimit keys.
  if (seenOrder_.size() > kSeenLimit) {
    seen_.erase(seenOrder_.front());
    seenOrder_.pop_front();
  }
  return true;
}

void NcidSource::TakeLogged(const ncid::ReceivedCall& call) {
  const auto minute = ncid::CallMinute(call);
  // Remember runs first, so calls in the first connection's log are noted as seen without being
  // emitted. A call is caught up only when it is new, in catch-up, has a readable minute and is
  // not older than catchUpFrom_; a call in the same minute still counts.
  if (!Remember(call) || !catchUp_ || !minute || *minute < catchUpFrom_) return;
  // A call in the log that this source never took, no older than the last one it took:
  // rung while the link was down. It is taken late, at its own time.
  CallerIdCall heard = Heard(call);
  heard.late = true;
  std::tm local{};
  // The digits are yyyymmddhhmm: dividing by 10^8 gives the year, /10^6 % 100 the month, /10^4 %
  // 100 the day, /100 % 100 the hour and % 100 the minute.
  local.tm_year = static_cast<int>(*minute / 100000000) - 1900;
  local.tm_mon = static_cast<int>(*minute / 1000000 % 100) - 1;
  local.tm_mday = static_cast<int>(*minute / 10000 % 100);
  local.tm_hour = static_cast<int>(*minute / 100 % 100);
  local.tm_min = static_cast<int>(*minute % 100);
  // -1 lets mktime decide whether daylight saving time applies.
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  // If mktime fails, the time from Heard stays.
  if (t != static_cast<std::time_t>(-1)) heard.time = std::chrono::system_clock::from_time_t(t);
  ++caughtUp_;
  emit callHeard(heard);
}

void NcidSource::EndOfLog() {
  // One line per log, and only when it gave calls.
  if (caughtUp_ > 0)
    Report("NCID source: took " + std::to_string(caughtUp_) + " call" +
           (caughtUp_ == 1 ? "" : "s") + " rung while the link to " + Target() +
           " was down from its call log");
  caughtUp_ = 0;
  catchUp_ = false;
}

void NcidSource::OnKeepAlive() {
  if (!Connected()) return;
  // One LF, the only bytes this source sends.
  socket_.write("\n", 1);
  socket_.flush();
}

void NcidSource::OnConnectTimeout() {
  if (Connected()) return;
  // Set before the abort, so OnUnconnected, which only fills an empty error, reports this text.
  lastError_ = "no answer within " + std::to_string(connectTimeoutMs_) + " ms";
  socket_.abort();
}

void NcidSource::Report(const std::string& text) const {
  if (log_) log_(text);
}
