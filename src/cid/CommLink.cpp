/*
 * Implements the caller-ID link. The constructor connects the parser's hooks to the completion
 * timer, the traffic text and the callReceived signal, and connects the rest timer to the receive
 * buffer. Received data goes from a transport through Received into ProcessCommData, which feeds
 * CommBuffer; its sink hands lines to DoModem and frames to DoModemNetCallerID. Sends and InitLink
 * open the port through PortOpen and OpenCommPort, which close every transport but the chosen one.
 * While a box connect is under way, the init string and sends wait in initPending_ and
 * pendingSends_ until Opened or OpenFailed settles them.
 */
#include "cid/CommLink.h"

#include <utility>

#include "common/TimeText.h"

CommLink::CommLink(const Settings& settings, HostHooks log, ShuttingDown shuttingDown,
                   QObject* parent)
    : QObject(parent),
      settings_(settings),
      log_(std::move(log)),
      shuttingDown_(std::move(shuttingDown)),
      parser_(settings) {
  // SetClock can replace this; if clock_ is empty, ProcessCommData writes an empty time.
  clock_ = &LocalTimeOfDay;

  CallerIdParser::LinkHooks hooks;
  // The interval is read at each start, so SetCompletionInterval affects the next start rather
  // than a running timer.
  hooks.StartCompletionTimer = [this] { completionTimer_.start(completionInterval_); };
  hooks.StopCompletionTimer = [this] { completionTimer_.stop(); };
  hooks.AppendCommData = [this](const std::string& text) {
    // While ProcessCommData feeds the buffer, parser notes collect in heldTraffic_ so that
    // CommData shows them after the received text, not before it.
    if (holdTraffic_) {
      heldTraffic_ += text;
      return;
    }
    traffic_.AppendCommData(text);
    ScrollEchoWindows();
  };
  hooks.LogFailure = [this](const std::string& text, int location, const std::string& what) {
    LogFailure(text, location, what);
  };
  // The call is copied because NameSource fills it in. The source named is whichever transport is
  // active when the call completes.
  hooks.CallReady = [this](const CallerIdCall& ready) {
    CallerIdCall call = ready;
    active_->NameSource(call);
    emit callReceived(call);
  };
  parser_.SetLinkHooks(std::move(hooks));

  restTimer_.setSingleShot(true);
  connect(&completionTimer_, &QTimer::timeout, this, [this] { parser_.CompletionTimerExpired(); });
  // The rest timer fires once; taking the rest with deferRest false passes an unterminated prefix
  // line on instead of deferring it again.
  connect(&restTimer_, &QTimer::timeout, this,
          [this] { buffer_.TakeRest(BufferRules(false), BufferSink()); });
}

LinkTransport& CommLink::TransportFor(const LinkTarget& target) {
  // Every kind but Tcp goes to the serial transport, including a target that failed to parse, so
  // serial reports the reason.
  if (target.kind == LinkKind::Tcp) return box_;
  return serial_;
}

bool CommLink::PortOpen(const std::string& portText) {
  const LinkTarget target = ParseCommPort(portText);
  const LinkTransport& transport = TransportFor(target);
  // This takes the shortcut only when the active transport is already open on this target. For
  // example, with serial open on /dev/ttyS0 and port text "2" (target /dev/ttyS1), it reopens, so
  // a changed port takes effect.
  if (&transport == active_ && transport.IsOpenOn(target)) return true;
  return OpenCommPort(portText, settings_.CIDPortString);
}

bool CommLink::OpenCommPort(const std::string& portText, const std::string& portSettings) {
  const LinkTarget target = ParseCommPort(portText);
  LinkTransport& next = TransportFor(target);
  // One transport at a time: the others close, and what waited for another's connect
  // goes with it.
  if (&next != active_) DropWaiting();
  for (LinkTransport* other : Transports())
    if (other != &next) other->Close();
  active_ = &next;
  return next.Open(portText, target, portSettings);
}

void CommLink::DropWaiting() {
  initPending_ = false;
  pendingSends_.clear();
}

void CommLink::ClosePort() {
  for (LinkTransport* transport : Transports()) transport->Close();
  DropWaiting();
  attempted_ = false;
  downReason_.clear();
  restTimer_.stop();
}

void CommLink::ModemSend(const std::string& text) {
  // A send may open the port itself. During a connect, Opened later sends the queued texts in
  // order, or OpenFailed logs one "Unable to Send" line for all of them.
  if (!PortOpen(settings_.CIDCommPort)) {
    if (active_->Connecting()) {
      pendingSends_.push_back(text);  // sent when the connection is made
      return;
    }
    Log("Unable to Send to NetCallerID, Port not open");
    return;
  }
  traffic_.AppendSent(text);
  ScrollEchoWindows();
  if (!active_->Write(text)) LogFailure("ModemSend: ", 3, active_->ErrorText());
}

void CommLink::ProcessCommData(const std::string& text, int eventCode) {
  // Received text is cut and parsed first, so a call it completes is announced before the
  // traffic texts are written; the parser's notes made meanwhile are held and follow the
  // text, in the order they always had.
  const bool received = eventCode == 2;
  // A nested call made during a feed sees outer true and leaves the held notes for the outermost
  // call to write.
  const bool outer = holdTraffic_;
  CommBuffer::FeedResult fed;
  if (received) {
    holdTraffic_ = true;
    // Rests are deferred only when restDelay_ is positive; with 0 an unterminated prefix line is
    // taken at once.
    fed = buffer_.Feed(text, BufferRules(restDelay_ > 0), BufferSink());
    holdTraffic_ = outer;
  }
  // The event code and text are written for every event; only code 2 feeds the buffer.
  traffic_.AppendEventCode(eventCode);
  traffic_.AppendReceived(text, clock_ ? clock_() : std::string());
  if (!outer && !heldTraffic_.empty()) {
    traffic_.AppendCommData(heldTraffic_);
    heldTraffic_.clear();
  }
  ScrollEchoWindows();
  if (!received) return;
  if (fed.dropped > 0)
    Log("ProcessCommData receive buffer full: " + std::to_string(fed.dropped) +
        " characters without line end dropped");
  // Each new data restarts the timer, so the device must stay quiet restDelay_ ms. Otherwise the
  // timer is stopped, so it cannot take a rest that has since been completed.
  if (fed.restWaiting)
    restTimer_.start(restDelay_);
  else
    restTimer_.stop();
}

void CommLink::InitLink() {
  const std::string port = settings_.CIDCommPort;
  if (PortOpen(port)) {
    SendInit();
    // "Opened" is logged once, until a failure or ClearOpenedReport resets openedReported_.
    if (!openedReported_) {
      Log("xapvynCID Modem Comm Port " + port + " Opened");
      openedReported_ = true;
    }
  } else if (active_->Connecting()) {
    // The box is being connected: the init string and the report follow the connection.
    initPending_ = true;
  } else if (!IsShuttingDown()) {
    Log("Error Opening xapvynCID Modem Comm Port number  " + port);
    openedReported_ = false;
    // The report flag is reset so that the next success is logged.
    active_->WaitForDevice();
  }
}

CommBuffer::Rules CommLink::BufferRules(bool deferRest) const {
  CommBuffer::Rules rules;
  rules.insertModemCrLf = settings_.InsertModemCrLf;
  rules.numberPrefix = settings_.CIDNumberPrefix;
  rules.namePrefix = settings_.CIDNamePrefix;
  rules.deferRest = deferRest;
  return rules;
}

CommBuffer::Sink CommLink::BufferSink() {
  CommBuffer::Sink sink;
  sink.line = [this](const std::string& line) { parser_.DoModem(line); };
  sink.frame = [this](const std::string& frame) { parser_.DoModemNetCallerID(frame); };
  return sink;
}

LinkState CommLink::State() const {
  // Before any open attempt, or after ClosePort, the state is the default (unknown).
  if (!attempted_) return {};
  const LinkPhase phase = active_->Phase();
  // An open link reports no reason, even if downReason_ still holds an old one.
  if (phase == LinkPhase::Open) return {phase, {}};
  return {phase, downReason_};
}

void CommLink::Received(const std::string& text, int eventCode) {
  ProcessCommData(text, eventCode);
}

void CommLink::Log(const std::string& text) { log_.Report("xapvynCID", text); }

void CommLink::LogFailure(const std::string& text, int location, const std::string& description) {
  if (log_.setError) log_.setError(location, description);
  if (log_.logEvent) log_.logEvent("xapvynCID", text);
}

void CommLink::SetPortStatus(const std::string& portText, bool open, const std::string& reason) {
  portStatus_ = PortStatusText(portText, open, active_->Tries());
  attempted_ = true;
  // An empty reason becomes "not connected". A success leaves downReason_ as it was, and State
  // hides it while open.
  if (!open) downReason_ = reason.empty() ? std::string("not connected") : reason;
  emit PortStatusChanged();
}

void CommLink::Lost(const std::string& reason) {
  downReason_ = reason;
  emit PortStatusChanged();
}

void CommLink::SendInit() {
  if (!settings_.CIDModemInitString.empty()) ModemSend(settings_.CIDModemInitString + "\r\n");
}

void CommLink::Opened(const std::string& portText, bool back) {
  SetPortStatus(portText, true);
  // What waited for the connection goes out now, in order: the init string of a start-up
  // or of a device that is back, then the texts sent meanwhile.
  const bool initWaited = std::exchange(initPending_, false);
  std::vector<std::string> sends;
  sends.swap(pendingSends_);
  if (initWaited || back) SendInit();
  for (const std::string& text : sends) ModemSend(text);
  // Only a waiting InitLink leads to the "Opened" line; a device that is back does not.
  if (initWaited && !openedReported_) {
    Log("xapvynCID Modem Comm Port " + portText + " Opened");
    openedReported_ = true;
  }
}

void CommLink::OpenFailed(const std::string& portText, const std::string& line,
                          const std::string& reason) {
  // The queues are cleared even during shutdown, so nothing waits for a later connect; during
  // shutdown nothing is logged and the status is unchanged.
  const bool initWaited = std::exchange(initPending_, false);
  const bool sendWaited = !pendingSends_.empty();
  pendingSends_.clear();
  if (IsShuttingDown()) return;
  Log(line);
  SetPortStatus(portText, false, reason);
  if (initWaited) {
    Log("Error Opening xapvynCID Modem Comm Port number  " + portText);
    openedReported_ = false;
  }
  if (sendWaited) Log("Unable to Send to NetCallerID, Port not open");
}
