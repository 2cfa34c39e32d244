#pragma once
// CommLink: the program's caller-ID link. It keeps what every way of reaching the device
// shares: the receive buffer, the caller-ID parser, the completion timer, the traffic
// texts, the port status, the init string and the "Opened" report. The device itself is
// reached through a transport (LinkTransport): the serial modem (SerialLink) or the
// network caller-ID box (BoxLink), whichever CIDCommPort names (see ParseCommPort); only
// one is open at a time. Settings belong to the application and must outlive the link.
// Event-log lines go out through the log hooks.
//
// Each call the parser completes leaves the link as callReceived, with the link it
// came from; the program names and announces it.
// Everything runs on the thread that owns the object.
//
//  - PortOpen(port): true when the link named by the port text is open, opening
//    it first (with CIDPortString) when not. A link open to another target is
//    closed first, so a changed setting takes effect.
//  - OpenCommPort(port, settings): opens the link through the port text's transport
//    and closes the other. A network box's open returns at once, false until connected
//    (see BoxLink): texts sent meanwhile (ModemSend) wait for the connection, and
//    InitLink's init string and "Opened" report follow it; when every attempt fails,
//    InitLink's "Error Opening ..." line follows the "Unable to connect" line.
//  - ModemSend(text): opens the link if needed, shows the command in CommData and
//    sends it.
//  - ProcessCommData(text, code): the common receive path (code 2 = data).
//  - ClosePort(): closes every transport and stops retrying.
//  - InitLink(): the start-up use: open, send CIDModemInitString + CR LF, report
//    "Opened" once (or "Error Opening ..."); a serial device that is missing is waited
//    for like one that went away.
//
// A transport whose device goes away retries by itself (see SerialLink, BoxLink); when
// it is back one "... back" line is logged and CIDModemInitString is sent again.
//
// State() is the link's state as a value: open (the serial port open, or the box's
// socket connected), trying (a connect or a retry of a lost link is under way) or down
// with the reason of the last failure; unknown before the first open.
//
// TrafficChanged is emitted after every change of CommData or CommStatus,
// PortStatusChanged after every change of the port status text or of State().
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cid/BoxLink.h"
#include "cid/CallerIdParser.h"
#include "cid/CallerRecord.h"
#include "cid/CommBuffer.h"
#include "cid/LinkSettings.h"
#include "cid/LinkTransport.h"
#include "cid/SerialLink.h"
#include "cid/TrafficText.h"
#include "common/LinkState.h"
#include "common/Settings.h"
#include "host/HostHooks.h"

class CommLink : public QObject, private LinkOwner {
  Q_OBJECT

 public:
  using ShuttingDown = std::function<bool()>;
  using Clock = std::function<std::string()>;  // local time as "hh:mm:ss"

  // The link's timers, with their defaults (ms).
  static constexpr int kConnectInterval = BoxLink::kConnectInterval;
  static constexpr int kCompletionInterval = 500;
  static constexpr int kRestDelay = 100;
  static constexpr int kSerialRetryMs = SerialLink::kRetryMs;
  static constexpr int kSerialRetryMaxMs = SerialLink::kRetryMaxMs;
  static constexpr int kBoxRetryMaxMs = BoxLink::kRetryMaxMs;

  CommLink(const Settings& settings, HostHooks log, ShuttingDown shuttingDown,
           QObject* parent = nullptr);

  void SetConnectInterval(int ms) { box_.SetConnectInterval(ms); }
  void SetCompletionInterval(int ms) { completionInterval_ = ms; }
  // How long the device must stay quiet before an unterminated line that holds a
  // prefix is taken as complete (InsertModemCrLf); 0 takes it at once. Keep it
  // well below CompletionTimer's interval, or a lone number completes before the name.
  void SetRestDelay(int ms) { restDelay_ = ms; }
  // Reopen timing of a vanished serial device: first delay and limit of the backoff.
  void SetSerialRetry(int firstMs, int maxMs) { serial_.SetRetry(firstMs, maxMs); }
  // Limit of the backoff between attempts to reach an unreachable network box.
  void SetBoxRetryMax(int ms) { box_.SetRetryMax(ms); }
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // Where the serial port's UUCP lock file goes (default /var/lock).
  void SetLockFolder(std::string folder) { serial_.SetLockFolder(std::move(folder)); }

  bool PortOpen(const std::string& portText);
  bool OpenCommPort(const std::string& portText, const std::string& portSettings);
  void ModemSend(const std::string& text);
  void ClosePort();
  void ProcessCommData(const std::string& text, int eventCode);
  void InitLink();
  // True while a lost link is being retried by itself.
  bool Retrying() const { return active_->Retrying(); }
  LinkState State() const;
  // Forget that "Opened" was reported (start-up).
  void ClearOpenedReport() { openedReported_ = false; }

  CallerIdParser& Parser() { return parser_; }
  bool NetworkLink() const { return active_ == &box_; }
  int ConnectTries() const { return active_->Tries(); }
  std::string_view CommData() const { return traffic_.CommData(); }
  std::string_view CommStatus() const { return traffic_.CommStatus(); }
  const std::string& PortStatus() const { return portStatus_; }
  const std::string& CommBufferText() const { return buffer_.Text(); }
  QSerialPort& SerialPort() { return serial_.Port(); }
  QTcpSocket& BoxSocket() { return box_.Socket(); }

 signals:
  void callReceived(const CallerIdCall& call);
  void TrafficChanged();
  void PortStatusChanged();

 private:
  // The transport of a CIDCommPort target; a value that names nothing is the serial
  // port's to report.
  LinkTransport& TransportFor(const LinkTarget& target);
  std::array<LinkTransport*, 2> Transports() { return {&serial_, &box_}; }
  // What waited for a connect (InitLink's init string and report, texts sent) is dropped.
  void DropWaiting();
  void ScrollEchoWindows() { emit TrafficChanged(); }
  CommBuffer::Rules BufferRules(bool deferRest) const;
  CommBuffer::Sink BufferSink();

  // LinkOwner: what the transports ask of the link.
  void Received(const std::string& text, int eventCode) override;
  void Log(const std::string& text) override;
  void LogFailure(const std::string& text, int location, const std::string& description) override;
  void SetPortStatus(const std::string& portText, bool open,
                     const std::string& reason = {}) override;
  void Lost(const std::string& reason) override;
  void SendInit() override;
  void Opened(const std::string& portText, bool back) override;
  void OpenFailed(const std::string& portText, const std::string& line,
                  const std::string& reason) override;
  bool IsShuttingDown() const override { return shuttingDown_ && shuttingDown_(); }

  const Settings& settings_;
  HostHooks log_;
  ShuttingDown shuttingDown_;
  Clock clock_;
  bool holdTraffic_ = false;  // while received text is parsed: notes wait in heldTraffic_
  std::string heldTraffic_;
  CallerIdParser parser_;
  CommBuffer buffer_;
  TrafficText traffic_;
  std::string portStatus_ = "Port Status";
  bool attempted_ = false;  // an open was tried since start or ClosePort
  std::string downReason_;  // why the last open or the open link failed
  bool openedReported_ = false;

  QTimer completionTimer_;
  QTimer restTimer_;
  int completionInterval_ = kCompletionInterval;
  int restDelay_ = kRestDelay;

  std::vector<std::string> pendingSends_;  // texts sent while a connect was under way
  bool initPending_ = false;  // InitLink waits for it: init string and report when it ends

  // Last, so that they go first: none of their devices' signals reaches a link being
  // destroyed.
  SerialLink serial_{*this, settings_};
  BoxLink box_{*this};
  LinkTransport* active_ = &serial_;
};
