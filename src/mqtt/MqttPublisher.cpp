/*
 * Publishes completed calls, source states, online status and Home Assistant discovery to an MQTT
 * broker, driving libmosquitto from the Qt event loop. Start checks the library, the topics and
 * the password, and Attempt resolves the host, except for TLS and literal addresses. Connect then
 * creates the client and its socket notifiers. Every library call ends in AfterLibraryCall, which
 * acts on flags the static callbacks set: a CONNACK code, a lost connection, a Home Assistant
 * restart. Calls wait in the outbox: PUBACKs clear them by mid, and CloseClient requeues them. A
 * failure closes the client and retries with a doubling delay, and retained topics of earlier
 * settings are tracked in a state file and cleared on connect.
 */
#include "mqtt/MqttPublisher.h"

#include <poll.h>
#include <signal.h>

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/JsonText.h"
#include "common/TimeText.h"
#include "mqtt/MosquittoLibrary.h"
#include "mqtt/MqttDiscovery.h"
#include "mqtt/MqttJson.h"
#include "mqtt/MqttRetained.h"

namespace {

// The loaded library: Start() loads it before any other use.
const MosquittoLibrary& Mosq() {
  // The error text is dropped: this runs only after Start has loaded the library, so the pointer
  // is not null here.
  std::string unused;
  return *LoadMosquitto(unused);
}

// libmosquitto writes with write(): a peer that closed the connection must give EPIPE,
// not end the program.
void IgnoreSigpipe() {
  // Only the default disposition is replaced, so a handler set elsewhere in the process is kept.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    signal(SIGPIPE, SIG_IGN);
}

std::string ErrorText(int rc, int savedErrno) {
  // MOSQ_ERR_ERRNO puts the reason in errno, which callers save right after the library call,
  // before later calls overwrite it.
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(savedErrno);
  std::string text = Mosq().strerror(rc);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// CONNACK return codes of MQTT 3.1.1, with the setting a person should check.
std::string RefusalReason(int rc, std::string& hint) {
  // Only codes 2, 4 and 5 set hint, so the caller passes it in empty.
  switch (rc) {
    case 1:
      return "unacceptable protocol version";
    case 2:
      hint = "ClientId";
      return "client id rejected";
    case 3:
      return "server unavailable";
    case 4:
      hint = "User and Password";
      return "bad user name or password";
    case 5:
      hint = "User and Password";
      return "not authorised";
    default:
      return "code " + std::to_string(rc);
  }
}

QString Text(const std::string& s) {
  // The explicit length keeps the whole string, embedded NULs included.
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

// Prepares only names, topics and timers; nothing touches the library or the network until Start.
MqttPublisher::MqttPublisher(MqttConfig config, const std::string& xapNode,
                             const std::string& hostName, std::string version, Log log,
                             MqttTimings timings, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      node_(MqttNodeName(xapNode, hostName)),
      version_(std::move(version)),
      log_(std::move(log)),
      timings_(timings),
      topics_(MakeMqttTopics(TextToUtf8(config_.topicPrefix), node_)),
      outbox_(timings.outboxCalls),
      backoff_(timings.firstRetry) {
  // A configured ClientId is used as it stands; otherwise the id is derived from the host and the
  // safe node.
  clientId_ = config_.clientId.empty() ? MqttDefaultClientId(hostName, node_)
                                       : TextToUtf8(config_.clientId);
  // A CA file switches the connection to TLS, which also changes how the socket is driven: loop
  // instead of loop_read and loop_write.
  tls_ = !config_.caFile.empty();
  // The retry, connect and steady timers fire once per start; miscTimer_ repeats for loop_misc.
  retryTimer_.setSingleShot(true);
  connectTimer_.setSingleShot(true);
  steadyTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &MqttPublisher::Attempt);
  connect(&miscTimer_, &QTimer::timeout, this, &MqttPublisher::OnMisc);
  connect(&connectTimer_, &QTimer::timeout, this, &MqttPublisher::OnConnectTimeout);
  connect(&steadyTimer_, &QTimer::timeout, this, &MqttPublisher::OnSteady);
}

MqttPublisher::~MqttPublisher() {
  // Stop still sends "offline" and the waiting calls while connected; only then does CloseClient
  // free the client and the notifiers.
  Stop();
  CloseClient();
}

void MqttPublisher::Start() {
  // A second Start, or a config that is not enabled, does nothing.
  if (started_ || !config_.Enabled()) return;
  std::string why;
  // started_ stays false, so no timer runs and Stop has nothing to undo.
  if (!LoadMosquitto(why)) {
    Report("cannot load the MQTT library (" + why +
           "); no MQTT (install libmosquitto1, or leave [MQTT] Host empty)");
    SetState("refused: MQTT library missing");
    return;
  }
  IgnoreSigpipe();
  // The call topic contains the prefix and the already safe node, so a rejection (for '+' or '#')
  // points at TopicPrefix.
  if (Mosq().pub_topic_check(topics_.call.c_str()) != MOSQ_ERR_SUCCESS) {
    Report("TopicPrefix \"" + config_.topicPrefix +
           "\" cannot be used in a topic (\"+\" and \"#\" are not allowed; check [MQTT] "
           "TopicPrefix)");
    SetState("refused: TopicPrefix cannot be used");
    return;
  }
  // This is kept even with discovery off, so OnConnack can still clear earlier documents when the
  // prefix is valid.
  discoveryTopicsUsable_ =
      Mosq().pub_topic_check(TextToUtf8(config_.discoveryPrefix).c_str()) == MOSQ_ERR_SUCCESS;
  if (config_.discovery && !discoveryTopicsUsable_) {
    Report("DiscoveryPrefix \"" + config_.discoveryPrefix +
           "\" cannot be used in a topic; no discovery (check [MQTT] DiscoveryPrefix)");
    config_.discovery = false;
  }
  // A readable PasswordFile overrides Password; an unreadable one is reported, and Password is
  // used instead.
  password_ = config_.password;
  if (!config_.passwordFile.empty()) {
    const PasswordFileResult r = ReadPasswordFile(config_.passwordFile);
    if (r.ok)
      password_ = r.password;
    else
      Report("cannot read the password file " + config_.passwordFile +
             " ([MQTT] PasswordFile): " + r.error);
  }
  started_ = true;
  // A fresh start resets the retry delay and the flap count, so an earlier failing session does
  // not delay the first retry.
  backoff_ = timings_.firstRetry;
  flaps_ = 0;
  miscTimer_.start(timings_.misc);
  SetState("connecting");
  Attempt();
}

void MqttPublisher::Stop() {
  if (!started_) return;
  started_ = false;
  retryTimer_.stop();
  miscTimer_.stop();
  connectTimer_.stop();
  if (lookupId_ >= 0) {
    QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
  }
  if (mosq_ && connected_) {
    // "offline" first, then a bounded wait for it and for every call in flight.
    stopAcked_ = false;
    // 7 is the length of "offline"; it goes at QoS 1 and retained, so its PUBACK sets stopAcked_
    // through OnPublishCallback.
    int mid = 0;
    if (Mosq().publish(mosq_, &mid, topics_.status.c_str(), 7, "offline", 1, true) ==
        MOSQ_ERR_SUCCESS)
      stopMid_ = mid;
    const auto deadline = std::chrono::steady_clock::now() + timings_.stopWait;
    // Drives the library with poll directly, because the Qt loop may not run again. The loop ends
    // when "offline" and the whole outbox are acknowledged, on a loss or an error, or when
    // stopWait runs out.
    while (!lost_ && ((stopMid_ && !stopAcked_) || !outbox_.Empty())) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int fd = Mosq().socket(mosq_);
      if (fd < 0) break;
      // POLLOUT is asked for only while the library has data to write; otherwise a writable socket
      // would wake poll at once.
      pollfd p{fd, static_cast<short>(POLLIN | (Mosq().want_write(mosq_) ? POLLOUT : 0)), 0};
      const int n = poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno != EINTR) break;
      // A timeout or EINTR goes round again, and a timeout then ends the loop at the deadline
      // check.
      if (n <= 0) continue;
      int rc = MOSQ_ERR_SUCCESS;
      if (tls_) {
        rc = Mosq().loop(mosq_, 0, 1);
      } else {
        if (p.revents & POLLOUT) rc = Mosq().loop_write(mosq_, 1);
        if (rc == MOSQ_ERR_SUCCESS && (p.revents & (POLLIN | POLLHUP | POLLERR)))
          rc = Mosq().loop_read(mosq_, 1);
      }
      if (rc != MOSQ_ERR_SUCCESS) break;
    }
    // A clean DISCONNECT also stops the broker from publishing the will; after a loss there is no
    // connection to send it on.
    if (!lost_) Mosq().disconnect(mosq_);
    if (log_) log_("MQTT: disconnected from " + Where());
  }
  // Anything not acknowledged within stopWait goes back into the outbox through CloseClient's
  // Requeue.
  CloseClient();
  SetState("off");
}

void MqttPublisher::Reconfigure(MqttConfig config, const std::string& xapNode,
                                const std::string& hostName) {
  // Stops under the old settings, so "offline" reaches the old status topic; version_ and timings_
  // are kept.
  Stop();
  config_ = std::move(config);
  node_ = MqttNodeName(xapNode, hostName);
  topics_ = MakeMqttTopics(TextToUtf8(config_.topicPrefix), node_);
  clientId_ = config_.clientId.empty() ? MqttDefaultClientId(hostName, node_)
                                       : TextToUtf8(config_.clientId);
  tls_ = !config_.caFile.empty();
  // A problem that recurs under the new settings is logged again.
  lastProblem_.clear();
  Start();
}

void MqttPublisher::Publish(const CompletedCall& call) { Queue(call, false); }

void MqttPublisher::PublishUpdate(const CompletedCall& call) { Queue(call, true); }

void MqttPublisher::PublishSources(const std::string& json) {
  // An unchanged state is not sent again; while disconnected the latest text is kept, and
  // OnConnack publishes it.
  if (json == sourcesJson_) return;
  sourcesJson_ = json;
  if (connected_) PublishRaw(topics_.sources, sourcesJson_, true);
}

// Late calls update only the retained last_call; no event is published.
void MqttPublisher::PublishLate(const CompletedCall& call) { Queue(call, false, false); }

// A call becomes one event message (on call or call/update, not retained) plus the retained
// last_call copy, and both are added together. Only the first drop since the last connect is
// logged, because OnConnack resets droppedCalls_.
void MqttPublisher::Queue(const CompletedCall& call, bool update, bool event) {
  if (!config_.Enabled()) return;
  try {
    const std::string json = MqttCallJson(call, LocalIsoTime(call.time), update);
    std::vector<MqttOutbox::Message> messages;
    if (event) messages.push_back({update ? topics_.callUpdate : topics_.call, json, false});
    messages.push_back({topics_.lastCall, json, true});
    const std::size_t dropped = outbox_.Add(std::move(messages));
    if (dropped) {
      if (droppedCalls_ == 0 && log_)
        log_("MQTT: more than " + std::to_string(outbox_.Capacity()) +
             " calls wait for the broker; the oldest are dropped");
      droppedCalls_ += dropped;
    }
    // Sends at once when connected; otherwise SendWaiting returns and the messages wait.
    SendWaiting();
  } catch (...) {
    // A slot must not throw; a call that cannot even be queued is left out.
  }
}

void MqttPublisher::Attempt() {
  retryTimer_.stop();
  // Start and the retry timer both lead here; the guards keep a second client or lookup from
  // starting while one exists.
  if (!started_ || mosq_ || lookupId_ >= 0) return;
  QHostAddress literal;
  // An IPv4 or IPv6 literal skips the lookup.
  if (tls_ || literal.setAddress(QString::fromStdString(config_.host))) {
    // TLS checks the certificate against the name, so libmosquitto gets the name itself.
    Connect(config_.host);
    return;
  }
  // lookupId_ marks the lookup as pending until OnHostFound clears it; Stop aborts it.
  lookupId_ = QHostInfo::lookupHost(Text(config_.host), this, &MqttPublisher::OnHostFound);
}

void MqttPublisher::OnHostFound(const QHostInfo& info) {
  lookupId_ = -1;
  if (!started_ || mosq_) return;
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
    Fail("connecting", "cannot find the broker host \"" + config_.host +
                           "\" ([MQTT] Host): " + info.errorString().toStdString());
    return;
  }
  // Brokers often listen on IPv4 only, while "localhost" lists ::1 first.
  QHostAddress address = info.addresses().first();
  for (const QHostAddress& a : info.addresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
      address = a;
      break;
    }
  Connect(address.toString().toStdString());
}

void MqttPublisher::Connect(const std::string& address) {
  // Clean session, with this as the user data that the static callbacks cast back.
  mosq_ = Mosq().new_client(clientId_.c_str(), true, this);
  if (!mosq_) {
    Fail("connecting", std::string("cannot create the MQTT client: ") + std::strerror(errno));
    return;
  }
  // The per-connection flags are reset before any callback of the new client can fire.
  connackRc_ = -1;
  lost_ = false;
  stopMid_ = 0;
  Mosq().int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  Mosq().int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  // Up to 100 QoS 1 messages may await their PUBACK at once.
  Mosq().max_inflight_messages_set(mosq_, 100);
  Mosq().connect_callback_set(mosq_, &MqttPublisher::OnConnectCallback);
  Mosq().disconnect_callback_set(mosq_, &MqttPublisher::OnDisconnectCallback);
  Mosq().publish_callback_set(mosq_, &MqttPublisher::OnPublishCallback);
  Mosq().message_callback_set(mosq_, &MqttPublisher::OnMessageCallback);
  // Without User no credentials are sent; an empty password is passed as null.
  if (!config_.user.empty())
    Mosq().username_pw_set(mosq_, config_.user.c_str(),
                           password_.empty() ? nullptr : password_.c_str());
  // If the connection drops without DISCONNECT, the broker itself publishes the same retained
  // "offline" that Stop sends.
  Mosq().will_set(mosq_, topics_.status.c_str(), 7, "offline", 1, true);
  if (tls_) {
    const int rc =
        Mosq().tls_set(mosq_, config_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      Fail("refused: CA file cannot be read",
           "the CA file " + config_.caFile + " ([MQTT] CAFile) cannot be read");
      return;
    }
  }
  // errno is cleared so a stale value is not taken as the reason, and it is saved before any other
  // call.
  errno = 0;
  const int rc =
      Mosq().connect_async(mosq_, address.c_str(), config_.port, timings_.keepAliveSeconds);
  const int savedErrno = errno;
  if (rc == MOSQ_ERR_TLS) {
    FailTls();
    return;
  }
  // CONN_PENDING means the non-blocking connect is still under way; it finishes through the socket
  // notifiers.
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
    Fail("connecting", "cannot reach " + Where() + ": " + ErrorText(rc, savedErrno));
    return;
  }
  const int fd = Mosq().socket(mosq_);
  if (fd < 0) {
    Fail("connecting", "cannot reach " + Where());
    return;
  }
  // The notifiers are children of this object; UpdateWriteWatch enables the write one only while
  // the library wants to write, since a writable socket would fire it constantly.
  readWatch_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  writeWatch_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  connect(readWatch_, &QSocketNotifier::activated, this, [this] { OnSocket(false); });
  connect(writeWatch_, &QSocketNotifier::activated, this, [this] { OnSocket(true); });
  // Bounds the wait for a successful CONNACK; OnConnack stops it.
  connectTimer_.start(timings_.connectTimeout);
  // Also enables the write watch, so the pending CONNECT goes out.
  AfterLibraryCall(MOSQ_ERR_SUCCESS);
}

void MqttPublisher::OnSocket(bool writable) {
  if (!mosq_) return;
  errno = 0;
  int rc;
  if (tls_)
    rc = Mosq().loop(mosq_, 0, 1);  // also drives the TLS handshake
  else
    rc = writable ? Mosq().loop_write(mosq_, 1) : Mosq().loop_read(mosq_, 1);
  AfterLibraryCall(rc);
}

// loop_misc handles keepalive and timeouts; a loss it reports is acted on in AfterLibraryCall.
void MqttPublisher::OnMisc() {
  if (!mosq_) return;
  errno = 0;
  AfterLibraryCall(Mosq().loop_misc(mosq_));
}

void MqttPublisher::OnConnectTimeout() {
  // connected_ is set by a good CONNACK, so the timer is harmless if it fires after that.
  if (!mosq_ || connected_) return;
  Fail("connecting", "no answer from " + Where() + " within " +
                         std::to_string(timings_.connectTimeout.count()) + " ms");
}

// Callbacks only record values because they run inside library calls and Fail destroys the client;
// here those values are acted on.
void MqttPublisher::AfterLibraryCall(int rc) {
  // Saved first, since OnConnack and the publishes may change errno.
  const int savedErrno = errno;
  if (!mosq_) return;
  if (connackRc_ >= 0) {
    const int code = connackRc_;
    // Cleared before OnConnack so each CONNACK is handled once.
    connackRc_ = -1;
    OnConnack(code);
    // A refusal has already closed the client through Fail.
    if (!mosq_) return;
  }
  // Set when Home Assistant announces "online"; the documents are sent again so it finds the
  // device again.
  if (republish_ && connected_ && !lost_) {
    republish_ = false;
    PublishDiscovery();
  }
  // Every removal acknowledged: only the present topics need remembering.
  if (connected_ && !lost_ && clearMids_.empty() && !stateFile_.empty() &&
      rememberedTopics_ != currentTopics_)
    RememberTopics(currentTopics_);
  if (lost_ || (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING)) {
    // The current rc wins; otherwise the code stored with lost_, where 0 reads as closed by the
    // broker.
    const int why = rc != MOSQ_ERR_SUCCESS ? rc : lostRc_;
    if (why == MOSQ_ERR_TLS) {
      FailTls();
      return;
    }
    const std::string reason = why ? ErrorText(why, savedErrno) : "closed by the broker";
    Fail("connecting",
         (connected_ ? "connection to " + Where() + " lost: " : "cannot reach " + Where() + ": ") +
             reason);
    return;
  }
  // Reached only when nothing failed.
  UpdateWriteWatch();
}

void MqttPublisher::OnConnack(int rc) {
  if (rc != 0) {
    std::string hint;
    const std::string reason = RefusalReason(rc, hint);
    Fail("refused: " + reason, Where() + " refused the connection: " + reason +
                                   (hint.empty() ? "" : " (check [MQTT] " + hint + ")"));
    return;
  }
  connectTimer_.stop();
  connected_ = true;
  // Resetting the drop count lets the next overflow be logged again.
  droppedCalls_ = 0;
  // A connection that breaks again soon (e.g. another client with the same id takes it
  // over) is neither logged again nor allowed to reset the retry delay.
  steadyTimer_.start(timings_.steadyAfter);
  // flaps_ counts connections that closed before steadyAfter; while it is above 0, reconnects are
  // not logged.
  if (flaps_ == 0 && log_) log_("MQTT: connected to " + Where());
  SetState("connected to " + Where());
  ClearStaleTopics();
  // With discovery off, empty retained payloads remove documents published before.
  if (discoveryTopicsUsable_) {
    // Sent only with a usable prefix: publishing to an invalid topic would fail and mark the
    // connection lost.
    for (const MqttMessage& m : DiscoveryDocuments())
      PublishRaw(m.topic, config_.discovery ? m.payload : std::string(), true);
    if (config_.discovery) {
      const std::string haStatus = TextToUtf8(config_.discoveryPrefix) + "/status";
      // QoS 0 subscription to <DiscoveryPrefix>/status; a failure marks the connection lost, which
      // AfterLibraryCall handles.
      if (Mosq().subscribe(mosq_, nullptr, haStatus.c_str(), 0) != MOSQ_ERR_SUCCESS) lost_ = true;
    }
  }
  // The retained "online" replaces any "offline" that the will left.
  PublishRaw(topics_.status, "online", true);
  // A source state saved while disconnected is sent now.
  if (!sourcesJson_.empty()) PublishRaw(topics_.sources, sourcesJson_, true);
  SendWaiting();
}

std::vector<MqttMessage> MqttPublisher::DiscoveryDocuments() const {
  return MqttDiscoveryMessages(TextToUtf8(config_.discoveryPrefix), topics_, node_, version_);
}

void MqttPublisher::PublishDiscovery() {
  // Reached on Home Assistant's restart; the write watch is updated because new packets are
  // queued.
  if (!config_.discovery || !discoveryTopicsUsable_) return;
  for (const MqttMessage& m : DiscoveryDocuments()) PublishRaw(m.topic, m.payload, true);
  UpdateWriteWatch();
}

// Compares the topic list saved earlier with the retained topics that the current settings own,
// and clears those no longer owned with empty retained payloads, for example after a TopicPrefix
// change. A missing file gives an empty list, so nothing is cleared.
void MqttPublisher::ClearStaleTopics() {
  clearMids_.clear();
  // An empty stateFile_ turns the tracking off.
  if (stateFile_.empty()) return;
  QFile file(Text(stateFile_));
  rememberedTopics_.clear();
  if (file.open(QIODevice::ReadOnly))
    rememberedTopics_ = ParseTopicList(file.readAll().toStdString());
  currentTopics_ = MqttOwnRetainedTopics(DiscoveryDocuments(), config_.discovery, topics_);
  const auto stale = StaleTopics(rememberedTopics_, currentTopics_);
  // Written first: topics published from now on are known even if the program ends
  // before the removals are acknowledged.
  const auto both = TopicUnion(rememberedTopics_, currentTopics_);
  if (both != rememberedTopics_) RememberTopics(both);
  for (const std::string& topic : stale)
    if (const int mid = PublishRaw(topic, std::string(), true)) clearMids_.push_back(mid);
  if (!stale.empty() && log_)
    log_("MQTT: removed " + std::to_string(stale.size()) +
         " retained topics of earlier settings (e.g. " + stale.front() + ")");
}

void MqttPublisher::RememberTopics(const std::vector<std::string>& topics) {
  // QSaveFile replaces the file only on commit, so an interrupted write leaves the old list whole.
  QSaveFile file(Text(stateFile_));
  const std::string text = FormatTopicList(topics);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(text.data(), static_cast<qint64>(text.size())) ==
          static_cast<qint64>(text.size()) &&
      file.commit()) {
    // Updated only on success, so AfterLibraryCall still sees a difference and tries again later.
    rememberedTopics_ = topics;
    return;
  }
  Report("cannot write " + stateFile_ + ": " + file.errorString().toStdString() +
         " (the retained topics of earlier settings cannot be removed later)");
}

// Runs once a connection has lasted steadyAfter; clearing lastProblem_ lets a later identical
// problem be logged again.
void MqttPublisher::OnSteady() {
  if (!connected_) return;
  if (flaps_ > 0 && log_) log_("MQTT: connected to " + Where() + ", steady again");
  flaps_ = 0;
  backoff_ = timings_.firstRetry;
  lastProblem_.clear();
}

void MqttPublisher::SendWaiting() {
  if (!mosq_ || !connected_) return;
  // The sender returns the mid, or 0 when nothing was sent; after a loss every remaining message
  // gets 0.
  outbox_.SendDue([this](const MqttOutbox::Message& m) {
    return lost_ ? 0 : PublishRaw(m.topic, m.payload, m.retain);
  });
  // Acts on any failure that the publishes caused.
  AfterLibraryCall(MOSQ_ERR_SUCCESS);
}

// QoS 1 with the mid returned; on failure it returns 0 and sets lost_ and lostRc_ for
// AfterLibraryCall.
int MqttPublisher::PublishRaw(const std::string& topic, const std::string& payload, bool retain) {
  int mid = 0;
  const int rc = Mosq().publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    lost_ = true;
    lostRc_ = rc;
    return 0;
  }
  return mid;
}

void MqttPublisher::Fail(const std::string& state, const std::string& problem) {
  CloseClient();
  // Report logs a problem only when its text differs from the last one, so a repeating failure is
  // logged once.
  if (!problem.empty()) Report(problem + "; trying again");
  // After Stop the state reads "off", and ScheduleRetry does nothing.
  SetState(started_ ? state : "off");
  ScheduleRetry();
}

// The handshake may fail inside the connect or later on the socket: one text for both.
void MqttPublisher::FailTls() {
  Fail("refused: TLS failed",
       "TLS with " + Where() + " failed (check [MQTT] CAFile " + config_.caFile + ")");
}

void MqttPublisher::CloseClient() {
  connectTimer_.stop();
  // A connection ending before the steady timer fired counts as a flap.
  if (connected_ && steadyTimer_.isActive()) ++flaps_;
  steadyTimer_.stop();
  for (QSocketNotifier** watch : {&readWatch_, &writeWatch_}) {
    if (!*watch) continue;
    // It may be the notifier whose signal is running now.
    (*watch)->setEnabled(false);
    (*watch)->deleteLater();
    *watch = nullptr;
  }
  if (mosq_) {
    Mosq().destroy(mosq_);
    mosq_ = nullptr;
  }
  connected_ = false;
  connackRc_ = -1;
  lost_ = false;
  lostRc_ = 0;
  stopMid_ = 0;
  clearMids_.clear();
  republish_ = false;
  // Runs on every close, before the next connection's SendWaiting.
  outbox_.Requeue();
}

// With firstRetry 1 s and maxRetry 60 s, the delays run 1, 2, 4, 8, 16, 32, 60, 60 s.
void MqttPublisher::ScheduleRetry() {
  if (!started_) return;
  retryTimer_.start(backoff_);
  backoff_ = std::min(backoff_ * 2, timings_.maxRetry);
}

void MqttPublisher::UpdateWriteWatch() {
  // want_write is true while outgoing packets wait.
  if (writeWatch_) writeWatch_->setEnabled(mosq_ && Mosq().want_write(mosq_));
}

void MqttPublisher::SetState(const std::string& state) {
  // Emits only on change.
  if (state == state_) return;
  state_ = state;
  emit stateChanged(Text(state_));
}

void MqttPublisher::Report(const std::string& problem) {
  if (problem == lastProblem_) return;
  lastProblem_ = problem;
  if (log_) log_("MQTT: " + problem);
}

std::string MqttPublisher::Where() const {
  // A host containing ':' is treated as IPv6: '::1' on port 1883 gives '[::1]:1883'.
  const bool v6 = config_.host.find(':') != std::string::npos;
  return (v6 ? "[" + config_.host + "]" : config_.host) + ":" + std::to_string(config_.port);
}

void MqttPublisher::OnConnectCallback(mosquitto*, void* self, int rc) {
  // Runs inside a library call; AfterLibraryCall acts on the code later.
  static_cast<MqttPublisher*>(self)->connackRc_ = rc;
}

void MqttPublisher::OnDisconnectCallback(mosquitto*, void* self, int rc) {
  auto* p = static_cast<MqttPublisher*>(self);
  // The next AfterLibraryCall fails the connection, and an rc of 0 reads there as closed by the
  // broker.
  p->lost_ = true;
  p->lostRc_ = rc;
}

void MqttPublisher::OnPublishCallback(mosquitto*, void* self, int mid) {
  auto* p = static_cast<MqttPublisher*>(self);
  const auto clear = std::find(p->clearMids_.begin(), p->clearMids_.end(), mid);
  // The stop message is checked first, then the pending clears; any other mid belongs to the
  // outbox.
  if (p->stopMid_ && mid == p->stopMid_)
    p->stopAcked_ = true;
  else if (clear != p->clearMids_.end())
    p->clearMids_.erase(clear);
  else
    p->outbox_.Acknowledge(mid);
}

void MqttPublisher::OnMessageCallback(mosquitto*, void* self, const mosquitto_message* m) {
  // Home Assistant's "online" as it happens; a retained one is an old start.
  const std::string_view payload(static_cast<const char*>(m->payload),
                                 m->payloadlen > 0 ? static_cast<std::size_t>(m->payloadlen) : 0);
  // The length is clamped at 0 so a negative payloadlen never becomes a huge size.
  if (!m->retain && payload == "online") static_cast<MqttPublisher*>(self)->republish_ = true;
}
