#pragma once
// LinkTransport: one way of reaching the caller-ID device (the serial modem, the network
// box), behind the caller-ID link (CommLink). A transport only moves bytes and keeps its
// device open: it opens and closes it, retries by itself when it is away, and says whether
// it is open. The link keeps what every transport shares: the receive buffer, the parser,
// the traffic texts, the port status, the init string and the "Opened" report.
//
// The link names the transport for a CIDCommPort target (see CommLink) and closes the
// others, so only one is ever open; a transport hears its owner through LinkOwner.
//  - Open(port, target, portSettings): true when open on target, opening it first;
//    reports the port status through the owner either way. An open that finishes
//    later (Connecting) ends with the owner's Opened or OpenFailed.
//  - Close(): closes and stops every attempt, silently.
//  - Write(text): false when the device refused it (ErrorText says why).
//  - Phase(): open, trying (an open or a retry is under way) or down.
#include <QObject>
#include <string>

#include "cid/LinkSettings.h"
#include "common/CallerIdCall.h"
#include "common/LinkState.h"

// What a transport asks of the link it serves.
class LinkOwner {
 public:
  virtual void Received(const std::string& text, int eventCode) = 0;
  virtual void Log(const std::string& text) = 0;
  virtual void LogFailure(const std::string& text, int location,
                          const std::string& description) = 0;
  // The port status text, and for a failure its reason.
  virtual void SetPortStatus(const std::string& portText, bool open,
                             const std::string& reason = {}) = 0;
  // The open device went away (reason says how); the transport retries by itself.
  virtual void Lost(const std::string& reason) = 0;
  // Sends CIDModemInitString (when set) with CR LF.
  virtual void SendInit() = 0;
  // An open that was under way ended: made (back: the device had been away), or failed
  // (line: the log line that says so; reason: for State).
  virtual void Opened(const std::string& portText, bool back) = 0;
  virtual void OpenFailed(const std::string& portText, const std::string& line,
                          const std::string& reason) = 0;
  virtual bool IsShuttingDown() const = 0;

 protected:
  ~LinkOwner() = default;
};

class LinkTransport : public QObject {
 public:
  explicit LinkTransport(LinkOwner& owner) : owner_(owner) {}

  virtual bool Open(const std::string& portText, const LinkTarget& target,
                    const std::string& portSettings) = 0;
  virtual void Close() = 0;
  virtual bool IsOpenOn(const LinkTarget& target) const = 0;
  virtual bool Write(const std::string& text) = 0;
  virtual std::string ErrorText() const = 0;
  virtual LinkPhase Phase() const = 0;
  // True while a lost device is being retried by itself.
  virtual bool Retrying() const = 0;
  // True while an open is under way: what waits for it is done when it ends.
  virtual bool Connecting() const { return false; }
  // Connect attempts of the current open, for the port status text.
  virtual int Tries() const { return 0; }
  // The start-up open failed: a device that is not there yet is waited for.
  virtual void WaitForDevice() {}
  // The source and its device or address, on a call heard through this transport.
  virtual void NameSource(CallerIdCall& call) const = 0;

 protected:
  // A device's error text in the local encoding, for log lines.
  static std::string LocalText(const QString& text) { return text.toLocal8Bit().toStdString(); }

  LinkOwner& owner_;
};
