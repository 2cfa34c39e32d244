#pragma once
// SerialLink: the serial modem as the caller-ID link's transport. It opens the device that
// CIDCommPort names with the line settings of CIDPortString, under the device's UUCP lock
// file (LCK..<device> in the lock folder): a device whose lock a live other process holds
// stays closed, with one log line naming the device and the lock file; a lock folder that
// cannot be written is one log line too, and the port is opened all the same.
//
// A port that fails while open (ReadError, ResourceError: the device went away) is closed
// at once with one "CommERROR " log line. It is then reopened by itself (a single-shot
// timer, no polling): after the serial retry interval (2 s), doubling up to the serial
// retry limit (30 s), silently, until the device is back; then one "... back" line is
// logged and CIDModemInitString is sent again. The folder that holds the device name is
// watched meanwhile (inotify): a name that appears there is tried within a moment instead
// of at the next backoff step. A device missing at start-up (WaitForDevice) is retried the
// same way. Every serial error code reaches the traffic texts as 1000 + the QSerialPort
// error value.
#include <QFileSystemWatcher>
#include <QSerialPort>
#include <QTimer>
#include <memory>
#include <string>

#include "cid/LinkTransport.h"
#include "cid/UucpLock.h"
#include "common/Backoff.h"
#include "common/Settings.h"

class SerialLink : public LinkTransport {
 public:
  static constexpr int kRetryMs = 2000;
  static constexpr int kRetryMaxMs = 30000;
  static constexpr int kQuickRetryMs = 100;  // after a change in the device's folder

  // The settings must outlive the transport.
  SerialLink(LinkOwner& owner, const Settings& settings);
  ~SerialLink() override;

  // Reopen timing of a vanished device: first delay and limit of the backoff.
  void SetRetry(int firstMs, int maxMs) { retry_.Set(firstMs, maxMs); }
  // Where the UUCP lock file goes (default /var/lock).
  void SetLockFolder(std::string folder) {
    lockFolder_ = std::move(folder);
    uucpLock_.reset();
  }
  QSerialPort& Port() { return port_; }

  bool Open(const std::string& portText, const LinkTarget& target,
            const std::string& portSettings) override;
  void Close() override;
  bool IsOpenOn(const LinkTarget& target) const override;
  bool Write(const std::string& text) override;
  std::string ErrorText() const override;
  LinkPhase Phase() const override;
  bool Retrying() const override { return lost_; }
  void WaitForDevice() override;
  void NameSource(CallerIdCall& call) const override;

 private:
  bool OpenPort(const std::string& portText, const LinkTarget& target,
                const std::string& portSettings, bool quiet);
  void ClosePort();
  void Lost();
  void StopRetry();
  void OnRetry();
  void OnDeviceFolderChanged();
  void OnReadyRead();
  void OnError(QSerialPort::SerialPortError error);

  const Settings& settings_;
  QSerialPort port_;
  QTimer retryTimer_;
  QFileSystemWatcher deviceFolder_;  // watched while the device is lost
  int quickTries_ = 0;               // prompt attempts left after a change in that folder
  Backoff retry_{kRetryMs, kRetryMaxMs};
  bool lost_ = false;   // the device went away; retried until back
  std::string device_;  // device the port was opened on
  std::string lockFolder_ = UucpLock::kDefaultFolder;
  std::unique_ptr<UucpLock> uucpLock_;
  std::string lockReport_;  // the last lock problem logged, so a retry does not repeat it
};
