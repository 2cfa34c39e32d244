/*
 * Opens the serial caller-ID device under its UUCP lock and hands every byte read to the owner.
 * When a read or resource error shows the device has gone, the port is closed and reopened from a
 * single-shot timer on a doubling backoff, while the device's folder is watched for a quicker try.
 * The recovery path runs OnError, then ClosePort, then Lost; after that OnRetry calls OpenPort
 * quietly until it succeeds. Success clears lost_ and calls StopRetry. Open, OnRetry and Close
 * share lost_, quickTries_, device_ and lockReport_, and lost_ decides whether a retry goes on.
 */
#include "cid/SerialLink.h"

#include <QFile>
#include <algorithm>

namespace {

// The trailing return covers None and any value outside the enum, so every input maps to some Qt
// parity.
QSerialPort::Parity ToQt(Parity p) {
  switch (p) {
    case Parity::Even:
      return QSerialPort::EvenParity;
    case Parity::Odd:
      return QSerialPort::OddParity;
    case Parity::Mark:
      return QSerialPort::MarkParity;
    case Parity::Space:
      return QSerialPort::SpaceParity;
    case Parity::None:
      break;
  }
  return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(StopBits s) {
  switch (s) {
    case StopBits::OneAndHalf:
      return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
      return QSerialPort::TwoStop;
    case StopBits::One:
      break;
  }
  return QSerialPort::OneStop;
}

}  // namespace

// The retry timer is single-shot: each attempt is armed explicitly by Lost, OnRetry or
// OnDeviceFolderChanged, and nothing polls.
SerialLink::SerialLink(LinkOwner& owner, const Settings& settings)
    : LinkTransport(owner), settings_(settings) {
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &SerialLink::OnRetry);
  connect(&deviceFolder_, &QFileSystemWatcher::directoryChanged, this,
          &SerialLink::OnDeviceFolderChanged);
  connect(&port_, &QSerialPort::readyRead, this, &SerialLink::OnReadyRead);
  connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::OnError);
}

SerialLink::~SerialLink() {
  // The port is destroyed after this body; none of its signals may reach a
  // half-destroyed link.
  port_.disconnect(this);
  if (port_.isOpen()) port_.close();
}

bool SerialLink::Open(const std::string& portText, const LinkTarget& target,
                      const std::string& portSettings) {
  return OpenPort(portText, target, portSettings, false);
}

// Failures are reported with code 1 for an unusable target, 2 for bad line settings and 3 for a
// failed open. Only the first two clear lost_, and a cleared lost_ is what makes OnRetry give up.
// A port already open on the same device is kept and simply reported as open.
bool SerialLink::OpenPort(const std::string& portText, const LinkTarget& target,
                          const std::string& portSettings, bool quiet) {
  const std::string failure = "NetCallerID OpenCommPort " + portText;
  if (!target.Usable()) {
    lost_ = false;
    owner_.LogFailure(failure, 1, target.reason);
    owner_.SetPortStatus(portText, false, target.reason);
    return false;
  }
  // A different device closes the old port first, which also releases its lock.
  if (port_.isOpen() && device_ != target.device) ClosePort();
  if (!port_.isOpen()) {
    const PortSettingsResult line = ParsePortSettings(portSettings);
    if (!line.settings) {
      lost_ = false;
      owner_.LogFailure(failure, 2, line.reason);
      owner_.SetPortStatus(portText, false, line.reason);
      return false;
    }
    port_.setPortName(QFile::decodeName(QByteArray::fromStdString(target.device)));
    port_.setBaudRate(line.settings->speed);
    port_.setParity(ToQt(line.settings->parity));
    // The cast relies on QSerialPort::DataBits values equalling the bit counts 5 to 8.
    port_.setDataBits(static_cast<QSerialPort::DataBits>(line.settings->dataBits));
    port_.setStopBits(ToQt(line.settings->stopBits));
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // The UUCP lock tells other programs (and another copy of this one) that the
    // device is taken; a device another process holds is left alone.
    if (!uucpLock_) uucpLock_ = std::make_unique<UucpLock>(lockFolder_);
    const UucpLockResult lock = uucpLock_->Acquire(target.device);
    // Only a lock problem that differs from the last one logged is written, so timer retries
    // hitting the same lock stay silent until a successful open clears lockReport_.
    if (!lock.Locked() && lockReport_ != lock.Describe()) {
      lockReport_ = lock.Describe();
      owner_.Log(lockReport_);
    }
    // Only a lock held by another process stops here, and lost_ is left as it was so retries
    // continue. Any other lock failure still goes on to open the port.
    if (lock.outcome == UucpLockOutcome::HeldByOther) {
      owner_.SetPortStatus(portText, false, lock.Describe());
      return false;
    }
    // The lock just taken is released on failure. Quiet retries skip the failure log but still
    // update the status.
    if (!port_.open(QIODevice::ReadWrite)) {
      uucpLock_->Release();
      const std::string error = ErrorText();
      if (!quiet) owner_.LogFailure(failure, 3, error);
      owner_.SetPortStatus(portText, false, error);
      return false;
    }
    lockReport_.clear();
    device_ = target.device;
  }
  owner_.SetPortStatus(portText, true);
  // A success after a loss ends the retry timer and the folder watch and logs one line.
  if (lost_) {
    lost_ = false;
    StopRetry();
    owner_.Log("xapvynCID Modem Comm Port " + portText + " back");
  }
  return true;
}

// ClosePort leaves lost_ and the timer alone, so OnError can close the port and then start
// retrying.
void SerialLink::ClosePort() {
  if (port_.isOpen()) port_.close();
  if (uucpLock_) uucpLock_->Release();
  device_.clear();
}

// This is a deliberate close: lost_ is cleared first so no pending retry reopens the port.
void SerialLink::Close() {
  lost_ = false;
  StopRetry();
  ClosePort();
}

bool SerialLink::IsOpenOn(const LinkTarget& target) const {
  return port_.isOpen() && device_ == target.device;
}

bool SerialLink::Write(const std::string& text) {
  // The result is true whenever write reports no error, even if the bytes are only queued.
  return port_.write(text.data(), static_cast<qint64>(text.size())) >= 0;
}

std::string SerialLink::ErrorText() const { return LocalText(port_.errorString()); }

LinkPhase SerialLink::Phase() const {
  if (port_.isOpen()) return LinkPhase::Open;
  return lost_ ? LinkPhase::Trying : LinkPhase::Down;
}

void SerialLink::WaitForDevice() {
  // A modem not plugged in yet is waited for like one that went away.
  const LinkTarget target = ParseCommPort(settings_.CIDCommPort);
  if (target.kind == LinkKind::Serial && target.Usable()) Lost();
}

void SerialLink::NameSource(CallerIdCall& call) const {
  call.source = CallSource::Serial;
  call.sourceDetail = device_;
}

// During shutdown nothing is rearmed. The first loss of an episode resets the backoff and watches
// the device's folder. A repeated call restarts with Last(), so the delay does not double twice.
// With 2000/30000 the successive delays are 2000, 4000, 8000, 16000 and then 30000, because 16000
// exceeds 30000/2.
void SerialLink::Lost() {
  if (owner_.IsShuttingDown()) return;
  const bool wasLost = lost_;
  if (!lost_) {
    retry_.Reset();
    const LinkTarget target = ParseCommPort(settings_.CIDCommPort);
    const QString device = QFile::decodeName(QByteArray::fromStdString(target.device));
    const qsizetype slash = device.lastIndexOf(QLatin1Char('/'));
    // For "/dev/ttyUSB0" the watched folder is "/dev". A name with no slash, or one whose only
    // slash is the first character, adds no watch.
    if (slash > 0) deviceFolder_.addPath(device.left(slash));
  }
  lost_ = true;
  retryTimer_.start(wasLost ? retry_.Last() : retry_.Next());
}

void SerialLink::StopRetry() {
  retryTimer_.stop();
  quickTries_ = 0;
  const QStringList folders = deviceFolder_.directories();
  if (!folders.isEmpty()) deviceFolder_.removePaths(folders);
}

// Setting quickTries_ to 2 gives a try after 100 ms and, if that fails, one more after 1000 ms
// before the backoff resumes.
void SerialLink::OnDeviceFolderChanged() {
  if (!lost_ || owner_.IsShuttingDown()) return;
  // A device node may appear before its permissions are set: a second try follows.
  quickTries_ = 2;
  // The timer is only ever brought forward: an already armed sooner retry is kept.
  if (!retryTimer_.isActive() || retryTimer_.remainingTime() > kQuickRetryMs)
    retryTimer_.start(kQuickRetryMs);
}

void SerialLink::OnRetry() {
  if (!lost_ || owner_.IsShuttingDown()) return;
  const std::string port = settings_.CIDCommPort;
  const LinkTarget target = ParseCommPort(port);
  // Settings that now name a non-serial source end the retries.
  if (target.kind != LinkKind::Serial) {
    lost_ = false;
    return;
  }
  // The open is quiet so an absent device adds no log line per attempt; on success the owner sends
  // its init again.
  if (OpenPort(port, target, settings_.CIDPortString, true)) {
    owner_.SendInit();
    return;
  }
  if (!lost_) return;  // the settings no longer name a usable device
  if (quickTries_ > 0 && --quickTries_ > 0) {
    retryTimer_.start(kQuickRetryMs * 10);
    return;
  }
  retryTimer_.start(retry_.Next());
}

void SerialLink::OnReadyRead() {
  // Read straight into the text the parser takes, without a QByteArray in between.
  std::string text(static_cast<std::size_t>(std::max<qint64>(port_.bytesAvailable(), 0)), '\0');
  const qint64 got = port_.read(text.data(), static_cast<qint64>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<qint64>(got, 0)));
  owner_.Received(text, 2);
}

void SerialLink::OnError(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError) return;
  owner_.Received(std::string(), 1000 + static_cast<int>(error));
  if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) && port_.isOpen()) {
    // Left open, a port whose device went away reports the same error again
    // and again at full speed; closed, it waits for the next open.
    const std::string device = device_;
    const std::string description = ErrorText();
    ClosePort();
    owner_.Log("CommERROR " + device + ": error " + std::to_string(1000 + static_cast<int>(error)) +
               " " + description + "; port closed");
    Lost();
    owner_.Lost(device + " lost: " + description);
  }
}
