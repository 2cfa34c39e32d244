#pragma once
// Application: the program as one object. It owns the process-wide values (the
// settings, the flags, the logs, the host object, the xAP transport) and runs
// start-up and shutdown in their fixed order. main() makes one; each test can
// make its own, with short timers and its own program folder.
//
// The life of a call: the caller-ID link (CommLink) cuts lines, its parser
// completes a call and the link emits callReceived; OnCallerIdCall names it
// (CallerIdentifier) and emits CallEvents::callCompleted; every output listens to
// that event, the xAP announcement first, then the display datagram. A later name
// from the reverse lookup goes out as CallEvents::callUpdated.
//
// Several sources: CIDCommPort's is the first, [Source2] ... [Source8] the others
// (ExtraSources). Each call carries its source's line label; the same number heard on
// another source within 10 s (RepeatedCalls) is the call already announced: it is not
// announced again, and its line is added (CallEvents::callHeardAgain).
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "announce/XapAnnouncer.h"
#include "app/EventLog.h"
#include "app/ExtraSources.h"
#include "calls/CallEvents.h"
#include "calls/RepeatedCalls.h"
#include "cid/CallerRecord.h"
#include "cid/CommLink.h"
#include "cid/LinkSource.h"
#include "common/Clock.h"
#include "common/Settings.h"
#include "common/SettingsTable.h"
#include "common/SourceStatus.h"
#include "history/CallHistory.h"
#include "host/Homeseer.h"
#include "lookup/CallerIdentifier.h"
#include "mqtt/MqttPublisher.h"
#include "ncid/NcidServer.h"
#include "ncid/NcidSource.h"
#include "udpclients/UdpClientService.h"
#include "web/WebServer.h"
#include "xap/XapHub.h"
#include "xap/XapOutbox.h"
#include "xap/XapRequestHandler.h"
#include "xap/XapTransport.h"

class Application : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::string home;      // program folder, without trailing "/"
    bool headless = true;  // no tray or windows; event lines also go to stderr
    XapTransport::Timing xapTiming;
    // Caller-ID link timers (ms).
    int connectIntervalMs = CommLink::kConnectInterval;
    int completionIntervalMs = CommLink::kCompletionInterval;
    int restDelayMs = CommLink::kRestDelay;
    int serialRetryMs = CommLink::kSerialRetryMs;        // first reopen delay of a lost modem
    int serialRetryMaxMs = CommLink::kSerialRetryMaxMs;  // limit of its backoff
    int boxRetryMaxMs = CommLink::kBoxRetryMaxMs;        // limit of the box's backoff
    int inetTimerMs = 45000;                             // reverse-lookup watchdog
    // The client service's store: empty for the per-user settings store.
    std::string clientStoreFile;
    // How soon a completed call is written to the history (ms).
    int historyFlushMs = 1000;
    // The time of day for calls; the system clock when not set (must outlive the program).
    const Clock* clock = nullptr;
  };

  explicit Application(Options options, QObject* parent = nullptr);
  ~Application() override;

  // Runs start-up. 0: running; 1: the xAP transport could not start (logged to
  // the file log; the caller ends the process).
  int Start();
  // Orderly shutdown; emits finished(0). Safe to call more than once. Called
  // during Start (from a slot run inside it), it makes Start return without further steps.
  void Shutdown();
  // Reads each settings file once and applies every section (SIGHUP): the phonebook is
  // rebuilt on a worker thread (calls meanwhile are named from the one in use), the
  // caller-ID link re-opened when its settings changed, and the MQTT publisher, the NCID
  // server and the web page are reconfigured, started or stopped when their section
  // changed. Logs "Settings reloaded" with the changed sections, and one line for
  // each changed key that only a restart applies (that key keeps its running value).
  void Reload();
  // [Interface] HeartbeatInterval of vynXap.ini: seconds, 10..600, default 60.
  int HeartbeatSeconds() const { return heartbeatSeconds_; }
  static constexpr int kHeartbeatDefault = 60;

  // Start-up steps, in order of use.
  void InitXap();
  void InitHW();
  void InitIniKeys();
  void SetIniValue(const std::string& key);
  void InitApplication();
  // Drains the received-message queue, one message at a time, guarded against re-entry.
  void onMessage();

  // The call path: a call from the caller-ID link or the xAP network is named and
  // handed to every output through Calls().
  void OnCallerIdCall(const CallerIdCall& call);
  void OnCallRenamed(const std::string& name, const std::string& displayNumber);
  // The caller's name, as "display number : name"; what the lookup does besides naming
  // (a contact, a reverse lookup) waits for FinishCall, after the call is announced.
  std::string NameCall(const std::string& number, const std::string& name, bool fromNetwork);
  // Opens the call history and connects it to the completed-call event.
  void StartHistory();
  // MQTT, the NCID server and the web page, when their settings name a broker or an
  // address; every key comes from the settings files' last load.
  void StartNetworkOutputs();
  // CIDCommPort "ncid:host:port": calls come from an NCID server instead of the link.
  bool StartNcidSource();
  // [Source2] ... [Source8] from the last load, started, changed or closed to match.
  void ApplyExtraSources();
  // The built-in web page, when [Web] Listen names an address.
  void StartWeb(const web::WebConfig& config);
  // Starts the built-in xAP hub unless vynXap.ini says off or the hub port is taken.
  void StartHub();
  XapHub* Hub() const { return hub_; }
  // Starts (or restarts) the UDP client service.
  void StartClientService();

  // Sends one xAP message (queued until the transport is ready).
  void SendXap(const std::string& target, const std::string& msgClass, const std::string& section,
               const std::string& data) {
    outbox_.SendXap(target, msgClass, section, data);
  }
  void LogEvent(const std::string& type, const std::string& text) { log_.LogEvent(type, text); }

  // Run at shutdown right after the shutting-down flag is set: the tray and
  // windows go first, before any socket or port closes.
  void SetShutdownUi(std::function<void()> h) { shutdownUi_ = std::move(h); }

  // Receiver of each received message; the request handling plugs in here.
  void SetMessageHandler(std::function<void(const std::string&)> h) {
    messageHandler_ = std::move(h);
  }

  CallEvents& Calls() { return events_; }
  EventLog& Log() { return log_; }
  Settings& CurrentSettings() { return settings_; }
  Homeseer* Host() { return host_.get(); }
  XapTransport* Xap() { return xap_; }
  CommLink* Link() { return link_; }
  // The last announced call (with a later name from the reverse lookup); null before one.
  const CompletedCall* LastCall() const {
    return recentCalls_.empty() ? nullptr : &recentCalls_.back();
  }
  bool FromXapFlag() const { return requests_.FromXapFlag(); }
  UdpClientService* Clients() { return clients_; }
  CallerIdentifier* Lookup() { return lookup_; }
  // The call history; null when it could not start.
  CallHistory* History() { return history_; }
  // The network outputs and the NCID call source; null while off.
  MqttPublisher* Mqtt() { return mqtt_; }
  NcidServer* Ncid() { return ncidServer_; }
  NcidSource* NcidLink() { return ncidSource_; }
  // The caller-ID source in use: the link (modem or box), or the NCID source.
  CallerIdSource* Source() const;
  LinkState SourceState() const { return Source()->State(); }
  // Every source, CIDCommPort's first, for status outputs.
  std::vector<SourceStatus> SourceStatuses() const;
  ExtraSources* Extra() { return extra_; }
  WebServer* Web() { return web_; }
  bool XapReady() const { return outbox_.Ready(); }
  bool ShuttingDown() const { return shuttingDown_; }
  bool OcidFlag() const { return ocid_; }
  const std::string& ProgramFolder() const { return programFolder_; }
  const std::string& ProgramFile() const { return programFilePath_; }
  const std::string& ComputerName() const { return computerName_; }
  const std::string& InterfaceAddress() const { return interfaceAddress_; }
  const std::string& BroadcastAddress() const { return broadcastAddress_; }

 signals:
  void finished(int exitCode);
  // After every change of the state of any source.
  void sourceStateChanged();

 private:
  // The event log and its pending error, for the host-service parts.
  HostHooks LogHooks();
  void ReadHeartbeatInterval();
  // [NetworkCalls] of vynXap.ini, from the last load, into the request handler.
  void ApplyCallLimits();
  // Reads one settings file (once) into the rows of values that belong to it; a failure
  // leaves those rows as they were. A missing file reads as empty and is not created.
  HostStatus LoadSettingsFile(std::string_view file, SettingsValues& values);
  // The outputs' settings, from the last load.
  std::string SettingText(const std::string& section, const std::string& key,
                          const std::string& fallback) const;
  MqttConfig MqttSettings() const;
  ncid::NcidServerConfigResult NcidSettings() const;
  web::WebConfig WebSettings() const;
  // Starts, reconfigures or stops the publisher / the NCID server for these settings (the
  // NCID settings' problems are logged first).
  void ApplyMqtt(const MqttConfig& config);
  void ApplyNcidServer(const ncid::NcidServerConfigResult& settings);
  // Gives a caller-ID link the timers of the options.
  void SetUpLink(CommLink& link) const;
  // A call heard again on another source: its line is added to the announced call. False
  // when that call is no longer known (it then goes on as a new call).
  bool NoteHeardAgain(std::uint64_t id, const CallerIdCall& received);

  Options options_;
  EventLog log_;
  SystemClock systemClock_;
  const Clock& clock_;
  Settings settings_;
  // Every settings value as last read, per row of the settings table.
  SettingsValues values_;
  HostStatus settingsLoad_;   // the last load of vynRinglet.ini
  bool valuesFresh_ = false;  // read by InitXap and not yet taken by InitIniKeys
  XapOutbox outbox_;
  CallEvents events_;
  XapAnnouncer* announcer_ = nullptr;
  std::deque<CompletedCall> recentCalls_;  // the last few, for the reverse lookup's update
  std::deque<std::uint64_t> recentIds_;    // the id of each (RepeatedCalls)
  RepeatedCalls repeated_;
  std::uint64_t lastCallId_ = 0;
  std::unique_ptr<Homeseer> host_;
  XapTransport* xap_ = nullptr;
  XapHub* hub_ = nullptr;         // the built-in hub, while it runs
  std::string hubMode_ = "auto";  // vynXap.ini [Interface] Hub: auto, on or off
  CommLink* link_ = nullptr;
  LinkSource* linkSource_ = nullptr;  // the link as a call source
  ExtraSources* extra_ = nullptr;     // [Source2] ... [Source8]
  std::string firstLine_;             // [General] CIDLine: the line of CIDCommPort's calls
  XapRequestHandler requests_;
  UdpClientService* clients_ = nullptr;
  CallerIdentifier* lookup_ = nullptr;
  CallHistory* history_ = nullptr;
  MqttPublisher* mqtt_ = nullptr;
  NcidServer* ncidServer_ = nullptr;
  NcidSource* ncidSource_ = nullptr;
  WebServer* web_ = nullptr;
  std::function<void(const std::string&)> messageHandler_;
  std::function<void()> shutdownUi_;

  std::string programFolder_;
  std::string programFilePath_;
  std::string computerName_;
  std::string interfaceAddress_ = "Default";
  std::string broadcastAddress_ = "Default";
  bool ocid_ = true;
  bool shuttingDown_ = false;
  bool messageBusy_ = false;
  bool finished_ = false;
  int heartbeatSeconds_ = kHeartbeatDefault;
};
