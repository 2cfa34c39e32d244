#include "app/Application.h"

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "announce/Announce.h"
#include "app/Paths.h"
#include "app/ServicePlan.h"
#include "app/SettingsRead.h"
#include "common/SettingsFileCheck.h"
#include "common/TextHelpers.h"
#include "history/HistoryTable.h"
#include "host/CreateFolders.h"
#include "host/FileIo.h"
#include "lookup/NumberFormat.h"

namespace {
constexpr const char* kProgram = "xapvynCID";

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

bool Has(const std::vector<std::string>& items, const char* item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}
}  // namespace

Application::Application(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : systemClock_),
      requests_({}, {}) {
  // Every event line reaches standard error in every mode (repeats are counted).
  log_.SetEchoToStderr(true);
  auto* repeats = new QTimer(this);
  connect(repeats, &QTimer::timeout, this, [this] {
    log_.FlushRepeats();
    requests_.ReportDroppedCalls();
  });
  repeats->start(static_cast<int>(std::chrono::milliseconds(EventLog::kEchoWindow).count()));
  log_.SetXapSend([this](const std::string& t, const std::string& c, const std::string& s,
                         const std::string& d) { outbox_.SendXap(t, c, s, d); });
  // The xAP announcement listens first, so it goes out before every other output.
  announcer_ = new XapAnnouncer(
      settings_,
      [this](const std::string& tg, const std::string& c, const std::string& s, XapItemList items) {
        outbox_.SendXapItems(tg, c, s, items);
      },
      [this](const std::string& what) {
        log_.SetError(1, what);
        log_.LogEvent(kProgram, "Ringlet ");
      },
      this);
  connect(&events_, &CallEvents::callCompleted, announcer_, &XapAnnouncer::OnCallCompleted);
  connect(&events_, &CallEvents::callUpdated, announcer_, &XapAnnouncer::OnCallUpdated);

  link_ = new CommLink(
      settings_, LogHooks(), [this] { return shuttingDown_; }, this);
  SetUpLink(*link_);
  linkSource_ = new LinkSource(*link_, settings_, this);
  connect(linkSource_, &CallerIdSource::callHeard, this, [this](const CallerIdCall& heard) {
    CallerIdCall call = heard;
    call.line = firstLine_;
    OnCallerIdCall(call);
  });
  connect(linkSource_, &CallerIdSource::stateChanged, this, &Application::sourceStateChanged);
  extra_ = new ExtraSources(
      settings_, LogHooks(), [this] { return shuttingDown_; },
      [this](CommLink& link) { SetUpLink(link); }, this);
  connect(extra_, &ExtraSources::callHeard, this, &Application::OnCallerIdCall);
  connect(extra_, &ExtraSources::stateChanged, this, &Application::sourceStateChanged);

  XapRequestHandler::Hooks rh;
  rh.SendXap = [this](const std::string& t, const std::string& c, const std::string& s,
                      const std::string& d) { outbox_.SendXap(t, c, s, d); };
  rh.LogEvent = [this](const std::string& type, const std::string& text) {
    log_.LogEvent(type, text);
  };
  rh.SetError = [this](int location, const std::string& d) { log_.SetError(location, d); };
  rh.FileLog = [this](const std::string& source, const std::string& text) {
    log_.LogToFile(source, text);
  };
  rh.CurrentCall = [this] {
    // The number of the call being assembled, and the last announced call.
    XapRequestHandler::CallState state{link_->Parser().Record().Number, {}, {}};
    if (!recentCalls_.empty()) {
      state.DisplayNumber = recentCalls_.back().displayNumber;
      state.CallerName = recentCalls_.back().name;
    }
    return state;
  };
  rh.TakeCall = [this](const std::string& name, const std::string& phone) {
    // A call from another device has its own values: a call the link is
    // assembling at the same time is left alone.
    CallerIdCall call = link_->Parser().TakeCall(phone, name);
    call.source = CallSource::Xap;
    call.sourceNumber = 0;
    OnCallerIdCall(call);
  };
  requests_ = XapRequestHandler({}, std::move(rh));
  messageHandler_ = [this](const std::string& m) {
    requests_.Readmessage(m, xap_ ? xap_->MessageSender() : std::string());
  };
}

Application::~Application() { Shutdown(); }

void Application::SetUpLink(CommLink& link) const {
  link.SetConnectInterval(options_.connectIntervalMs);
  link.SetCompletionInterval(options_.completionIntervalMs);
  link.SetRestDelay(options_.restDelayMs);
  link.SetSerialRetry(options_.serialRetryMs, options_.serialRetryMaxMs);
  link.SetBoxRetryMax(options_.boxRetryMaxMs);
}

HostStatus Application::LoadSettingsFile(std::string_view file, SettingsValues& values) {
  const std::string path = host_->IniPath(std::string(file));
  std::string bytes;
  if (HostStatus read = ReadWholeFile(path, bytes); !read) {
    // A missing file (or a path through a plain file) reads as empty.
    if (read.code != ENOENT && read.code != ENOTDIR) return read;
    bytes.clear();
  }
  // What the reader would skip is told here, once per load, each line by its number.
  const SettingsFileProblems problems = CheckSettingsFile(path, bytes);
  if (!problems.unusable.empty()) {
    log_.LogEvent("IniTool", problems.unusable + "; none of its values are taken");
    return {};
  }
  for (const std::string& line : problems.lines) log_.LogEvent("IniTool", line);
  ReadSettingsText(file, bytes, values);
  return {};
}

std::string Application::SettingText(const std::string& section, const std::string& key,
                                     const std::string& fallback) const {
  return RemoveQuotes(values_.Lookup(section, key, fallback));
}

MqttConfig Application::MqttSettings() const {
  return ReadMqttConfig([this](const std::string& key, const std::string& fallback) {
    return SettingText("MQTT", key, fallback);
  });
}

ncid::NcidServerConfigResult Application::NcidSettings() const {
  return ncid::ReadNcidServerConfig([this](const std::string& section, const std::string& key) {
    return SettingText(section, key, "");
  });
}

web::WebConfig Application::WebSettings() const {
  return web::ReadWebConfig([this](const std::string& section, const std::string& key) {
    return SettingText(section, key, "");
  });
}

HostHooks Application::LogHooks() {
  HostHooks hooks;
  hooks.logEvent = [this](const std::string& type, const std::string& text) {
    log_.LogEvent(type, text);
  };
  hooks.setError = [this](int location, const std::string& d) { log_.SetError(location, d); };
  return hooks;
}

int Application::Start() {
  if (finished_) return 0;
  outbox_.SetReady(false);
  shuttingDown_ = false;
  messageBusy_ = false;

  // The run's first line says what it will do; the lines of reading the settings follow it.
  log_.HoldEcho();
  InitXap();
  log_.ReleaseEcho(StartLine(PlanServices(values_), XAPVYNCID_VERSION, programFolder_));

  // Name the xAP layer from the settings file before it starts.
  SetIniValue("XAPNode");
  SetIniValue("XAPPID");

  xap_ = new XapTransport(options_.xapTiming, this);
  xap_->SetFileLog([this](const std::string& s, const std::string& t) { log_.LogToFile(s, t); });
  xap_->SetNoEchoNotice([this](const std::string& text) { log_.LogEvent(kProgram, text); });
  xap_->RegisterNewMessageCallback([this] { onMessage(); });
  std::string source = "vyn.CID.";
  if (!settings_.XAPNode.empty()) source += settings_.XAPNode + ".";
  source += LocalComputerName();
  xap_->SetXapSource(source);
  requests_.SetXapSource(source);
  requests_.SetProgramFile(programFilePath_);
  ApplyCallLimits();
  xap_->SetXapUID(settings_.XAPPID.empty() ? "FF008000" : settings_.XAPPID);
  xap_->BroadcastAddress = broadcastAddress_;
  xap_->InterfaceAddress = interfaceAddress_;
  xap_->FilterHeartbeats = true;
  const int port = xap_->Init();
  if (port <= 0) {
    log_.LogToFile(kProgram, "xAP Init Error " + std::to_string(port) + " occurred");
    xap_->Unload();
    return 1;
  }
  StartHub();
  // The display port is bound before the first heartbeat: a display that subscribes when it
  // hears the program join is heard. The flag comes from the settings just loaded.
  SetIniValue("OCID");
  if (settings_.OCID) StartClientService();
  outbox_.SetSender([this](const std::string& t, const std::string& c, const std::string& s,
                           const std::string& d) { return xap_->SendXap(t, c, s, d); });
  outbox_.SetItemSender([this](const std::string& t, const std::string& c, const std::string& s,
                               XapItemList items) { return xap_->SendXapItems(t, c, s, items); });
  xap_->SetHeartbeatInterval(heartbeatSeconds_);
  outbox_.SetReady(true);
  log_.LogEvent(kProgram, "Using xAP port " + std::to_string(port));

  CallerIdentifier::Hooks lh;
  lh.LogEvent = [this](const std::string& t, const std::string& x) { log_.LogEvent(t, x); };
  lh.SetError = [this](int l, const std::string& d) { log_.SetError(l, d); };
  lh.Renamed = [this](const std::string& name, const std::string& number) {
    OnCallRenamed(name, number);
  };
  lookup_ = new CallerIdentifier(settings_, lh, this);
  lookup_->SetInetTimerInterval(options_.inetTimerMs);

  InitHW();
  // A stop from a slot that ran inside the steps above has shut the program down.
  if (finished_) return 0;
  StartHistory();
  StartNetworkOutputs();
  if (options_.headless)
    connect(&events_, &CallEvents::callCompleted, this, [this](const CompletedCall& c) {
      log_.EchoLine("call " + c.displayNumber + " \"" + c.name + "\" (" +
                    std::string(NamedByText(c.namedBy)) + ", " +
                    std::string(CallSourceText(c.source)) + ")");
    });
  return 0;
}

void Application::Reload() {
  if (finished_ || !host_) return;
  // Each file is read once; a file that cannot be read keeps the values it gave before.
  SettingsValues next = values_;
  for (std::string_view file : SettingsFiles()) {
    const HostStatus status = LoadSettingsFile(file, next);
    if (file == kSettingsFile) settingsLoad_ = status;
    if (!status) {
      log_.SetError(2, status.description);
      log_.LogEvent(kProgram, "Reload " + std::string(file));
    }
  }
  const std::vector<std::string> changed = next.ChangedSections(values_);
  const std::vector<const SettingSpec*> restartOnly = next.ChangedRestartKeys(values_);
  // A key that only a restart applies keeps its running value, so that what the program
  // reports matches what it does (and the next reload names it again).
  for (const SettingSpec* spec : restartOnly) {
    const auto row = static_cast<std::size_t>(spec - SettingsTable().data());
    next.SetRaw(row, values_.Raw(row));
  }
  values_ = std::move(next);
  valuesFresh_ = false;

  const Settings before = settings_;
  values_.FillSettings(settings_);
  // Built on a worker; calls meanwhile are named from the phonebook in use.
  if (lookup_) lookup_->RebuildPhonebook();
  const bool linkChanged = before.CIDCommPort != settings_.CIDCommPort ||
                           before.CIDPortString != settings_.CIDPortString ||
                           before.CIDModemInitString != settings_.CIDModemInitString;
  log_.LogEvent(kProgram,
                std::string("Settings reloaded") +
                    (changed.empty() ? "" : "; changed: " + Joined(changed)) +
                    (linkChanged ? "; caller-ID link re-opened on " + settings_.CIDCommPort : ""));
  for (const SettingSpec* spec : restartOnly)
    log_.LogEvent(kProgram, "[" + std::string(spec->section) + "] " + std::string(spec->key) +
                                " changed: takes effect after a restart");
  if (linkChanged) {
    linkSource_->Stop();
    link_->ClearOpenedReport();
    if (!StartNcidSource()) linkSource_->Start();
  }
  firstLine_ = SettingText("General", "CIDLine", "");
  // The further sources: only those whose section changed are re-opened.
  ApplyExtraSources();
  if (settings_.OCID != before.OCID) {
    if (settings_.OCID)
      StartClientService();
    else if (clients_)
      clients_->Close();
  }
  if (Has(changed, "Interface")) {
    ReadHeartbeatInterval();
    if (xap_) xap_->SetHeartbeatInterval(heartbeatSeconds_);
  }
  if (Has(changed, "NetworkCalls")) ApplyCallLimits();
  if (Has(changed, "MQTT")) ApplyMqtt(MqttSettings());
  if (Has(changed, "NCID")) ApplyNcidServer(NcidSettings());
  if (Has(changed, "Web")) {
    if (web_) {
      web_->Stop();
      delete web_;
      web_ = nullptr;
    }
    StartWeb(WebSettings());
  }
}

void Application::StartHistory() {
  if (history_) return;
  CallHistoryConfig config;
  config.file = CallHistoryFile(programFolder_);
  config.keepDays = settings_.HistoryKeepDays;
  config.flushIntervalMs = options_.historyFlushMs;
  history_ = new CallHistory(
      config, [this](const std::string& text) { log_.LogEvent(kProgram, text); }, this);
  // Connected after the announcement and the displays: the history never delays them.
  connect(&events_, &CallEvents::callCompleted, history_, &CallHistory::Record);
  connect(&events_, &CallEvents::callLate, history_, &CallHistory::Record);
  connect(&events_, &CallEvents::callUpdated, history_, &CallHistory::Update);
  connect(&events_, &CallEvents::callHeardAgain, history_, &CallHistory::Update);
}

void Application::StartNetworkOutputs() {
  ApplyMqtt(MqttSettings());
  ApplyNcidServer(NcidSettings());
  StartWeb(WebSettings());
}

void Application::ApplyMqtt(const MqttConfig& config) {
  if (!config.Enabled()) {
    delete mqtt_;  // stops it first
    mqtt_ = nullptr;
    return;
  }
  if (mqtt_) {
    // Reconfigured in place: the calls waiting for the broker stay queued.
    mqtt_->Reconfigure(config, settings_.XAPNode, computerName_);
    return;
  }
  mqtt_ = new MqttPublisher(
      config, settings_.XAPNode, computerName_, XAPVYNCID_VERSION,
      [this](const std::string& line) { log_.LogEvent(kProgram, line); }, {}, this);
  // Beside the call history: what was published retained, so that a new node name or
  // prefix removes the old documents.
  mqtt_->SetStateFile(programFolder_ + "/Data/mqtt-retained.txt");
  connect(&events_, &CallEvents::callCompleted, mqtt_, &MqttPublisher::Publish);
  connect(&events_, &CallEvents::callUpdated, mqtt_, &MqttPublisher::PublishUpdate);
  connect(&events_, &CallEvents::callLate, mqtt_, &MqttPublisher::PublishLate);
  connect(&events_, &CallEvents::callHeardAgain, mqtt_, &MqttPublisher::PublishUpdate);
  // Each source's state, now and after every change.
  const auto sources = [this] {
    if (mqtt_) mqtt_->PublishSources(JsonDump(SourcesJson(SourceStatuses())));
  };
  connect(this, &Application::sourceStateChanged, mqtt_, sources);
  sources();
  mqtt_->Start();
}

void Application::ApplyNcidServer(const ncid::NcidServerConfigResult& settings) {
  for (const std::string& problem : settings.problems) log_.LogEvent(kProgram, problem);
  const ncid::NcidServerConfig& config = settings.config;
  if (ncidServer_) {
    ncidServer_->Stop();
    delete ncidServer_;
    ncidServer_ = nullptr;
  }
  if (config.listen.empty()) return;
  ncidServer_ = new NcidServer(
      config,
      [this](int n, QObject* context, NcidServer::LogDone done) {
        if (!history_) {
          QMetaObject::invokeMethod(
              context, [done] { done({}, true); }, Qt::QueuedConnection);
          return;
        }
        // Newest first from the history; moved, not copied, into the log's order.
        history_->Query(CallQuery(n), context, [done](std::vector<StoredCall> recent, bool ok) {
          std::vector<CompletedCall> calls;
          calls.reserve(recent.size());
          for (auto it = recent.rbegin(); it != recent.rend(); ++it)
            calls.push_back(std::move(*it));
          done(std::move(calls), ok);
        });
      },
      [this](const std::string& line) { log_.LogEvent(kProgram, line); }, this);
  connect(&events_, &CallEvents::callCompleted, ncidServer_, &NcidServer::SendCall);
  ncidServer_->Start();
}

void Application::StartWeb(const web::WebConfig& config) {
  if (config.listen.empty() || web_) return;
  const auto started = std::chrono::steady_clock::now();
  web_ = new WebServer(
      config,
      [this](const CallQuery& query, QObject* context, WebServer::CallsDone done) {
        if (history_)
          history_->Query(query, context, std::move(done));
        else
          QMetaObject::invokeMethod(
              context, [done] { done({}, true); }, Qt::QueuedConnection);
      },
      [this, started] {
        web::WebStatus s;
        const LinkState link = SourceState();
        s.linkOpen = link.IsOpen();
        s.linkState = s.linkOpen ? "open" : "down";
        if (!s.linkOpen) {
          // What is down and why, naming the source once: "/dev/ttyACM0 lost: ...; retrying".
          const std::string what = Source()->Describe();
          std::string why = link.reason;
          if (why.find(what) == std::string::npos)
            why = what + (why.empty() ? std::string() : ": " + why);
          s.linkReason = why + (link.phase == LinkPhase::Trying ? "; retrying" : "");
        }
        s.sources = SourceStatuses();
        s.xapPort = xap_ ? xap_->Port() : 0;
        if (clients_)
          for (const std::string& slot : clients_->ClientSlots()) s.displayClients += !slot.empty();
        if (mqtt_) s.mqtt = mqtt_->State();
        if (ncidServer_) s.ncid = ncidServer_->State();
        s.version = XAPVYNCID_VERSION;
        s.uptimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
        return s;
      },
      [this](const std::string& line) { log_.LogEvent(kProgram, line); }, this);
  // Connected after every other output: the page never delays an announcement.
  connect(&events_, &CallEvents::callCompleted, web_, &WebServer::OnCallCompleted);
  connect(&events_, &CallEvents::callLate, web_, &WebServer::OnCallCompleted);
  connect(&events_, &CallEvents::callUpdated, web_, &WebServer::OnCallUpdated);
  connect(&events_, &CallEvents::callHeardAgain, web_, &WebServer::OnCallUpdated);
  connect(this, &Application::sourceStateChanged, web_, &WebServer::PushStatus);
  web_->Start();
}

bool Application::StartNcidSource() {
  if (!ncid::IsNcidPort(settings_.CIDCommPort)) {
    if (ncidSource_) {
      ncidSource_->Stop();
      delete ncidSource_;
      ncidSource_ = nullptr;
    }
    return false;
  }
  const ncid::HostPort target = ncid::ParseNcidPort(settings_.CIDCommPort);
  if (!target.Usable()) {
    log_.LogEvent(kProgram, "CIDCommPort " + settings_.CIDCommPort + ": " + target.reason);
    return true;
  }
  if (ncidSource_ && ncidSource_->Target() == target.host + ":" + std::to_string(target.port))
    return true;
  delete ncidSource_;
  ncidSource_ = new NcidSource(
      target.host, target.port, [this](const std::string& line) { log_.LogEvent(kProgram, line); },
      this);
  connect(ncidSource_, &CallerIdSource::callHeard, this, &Application::OnCallerIdCall);
  connect(ncidSource_, &CallerIdSource::stateChanged, this, &Application::sourceStateChanged);
  ncidSource_->Start();
  return true;
}

CallerIdSource* Application::Source() const {
  if (ncidSource_) return ncidSource_;
  return linkSource_;
}

void Application::StartHub() {
  // A machine without a hub hears nothing: the program relays itself unless the hub port is
  // taken (a real hub runs, and takes precedence) or the setting says off.
  if (hubMode_ == "off") return;
  const bool loopback = xap_->LocalAddress() == "127.0.0.1";
  hub_ = new XapHub({loopback ? "127.0.0.1" : "0.0.0.0", options_.xapTiming.remotePort}, this);
  if (hub_->Start()) {
    log_.LogEvent(kProgram, "Built-in xAP hub on port " + std::to_string(hub_->Port()));
    return;
  }
  if (hubMode_ == "on")
    log_.LogToFile(kProgram, "xAP hub port " + std::to_string(options_.xapTiming.remotePort) +
                                 " in use: built-in hub not started");
  delete hub_;
  hub_ = nullptr;
}

void Application::StartClientService() {
  if (!clients_) {
    clients_ = new UdpClientService(LogHooks(), options_.clientStoreFile, this);
    connect(&events_, &CallEvents::callCompleted, clients_, &UdpClientService::OnCallCompleted);
    connect(&events_, &CallEvents::callUpdated, clients_, &UdpClientService::OnCallUpdated);
  }
  clients_->InitIO();
}

void Application::InitXap() {
  computerName_ = LocalComputerName();
  programFolder_ = options_.home;
  programFilePath_ = ProgramFilePath();
  log_.SetLogFile(programFolder_ + "/Data/" + kProgram + ".txt");
  for (const char* folder : {"/Config/x", "/Data/x"}) {
    CreateFoldersResult made = CreateFolders(programFolder_ + folder);
    if (!made) {
      log_.SetError(5, made.description);
      log_.LogEvent(kProgram, " CreateFolders " + made.folder);
    }
  }
  HostHooks hooks = LogHooks();
  hooks.sendXap = [this](const std::string& t, const std::string& c, const std::string& s,
                         const std::string& d) { outbox_.SendXap(t, c, s, d); };
  host_ = std::make_unique<Homeseer>(programFolder_, hooks);
  // Each settings file is read once here; start-up takes every value from this load.
  settingsLoad_ = LoadSettingsFile(kSettingsFile, values_);
  valuesFresh_ = true;
  if (!settingsLoad_) {
    log_.SetError(9, settingsLoad_.description);
    log_.LogToFile(kProgram, "InitXap");
  } else {
    // The flag must be a number here; anything else is reported and the flag keeps its value.
    const std::string ocid = SettingText("General", "OCID", "1");
    if (!IsNumeric(ocid)) {
      log_.SetError(8, "Type mismatch");
      log_.LogToFile(kProgram, "InitXap");
    } else {
      ocid_ = LeadingNumber(ocid) == 1.0;
    }
  }
  // vynXap.ini is read on its own: a broken vynRinglet.ini never leaves the
  // configured addresses at "Default", and a failed read keeps what was read.
  if (const HostStatus xap = LoadSettingsFile(kXapSettingsFile, values_); !xap) {
    log_.SetError(9, xap.description);
    log_.LogToFile(kProgram, "InitXap");
  } else {
    interfaceAddress_ = SettingText("Interface", "InterfaceAddress", interfaceAddress_);
    broadcastAddress_ = SettingText("Interface", "BroadcastAddress", broadcastAddress_);
    ReadHeartbeatInterval();
  }
  computerName_ = LocalComputerName();
}

void Application::ApplyCallLimits() {
  requests_.SetCallLimits({values_.Number("NetworkCalls", "Burst"),
                           values_.Number("NetworkCalls", "PerMinute"),
                           values_.Number("NetworkCalls", "AllPerMinute")});
}

void Application::ReadHeartbeatInterval() {
  // From the last load of vynXap.ini, with the built-in hub's setting; default and range
  // are the settings table's.
  const std::string hub =
      LowerAscii(SettingText("Interface", "Hub", TableDefault("Interface", "Hub")));
  hubMode_ = hub == "on" || hub == "off" ? hub : "auto";
  const SettingSpec& spec = *FindSetting("Interface", "HeartbeatInterval", kXapSettingsFile);
  const int fallback = static_cast<int>(LeadingNumber(spec.fallback));
  const std::string text = SettingText("Interface", "HeartbeatInterval", "");
  if (text.empty()) {
    heartbeatSeconds_ = fallback;
    return;
  }
  if (!IsNumeric(text)) {
    heartbeatSeconds_ = fallback;
    log_.LogEvent(kProgram, "HeartbeatInterval " + text + " is not a number; using " +
                                std::to_string(fallback) + " s");
    return;
  }
  const double asked = LeadingNumber(text);
  heartbeatSeconds_ = static_cast<int>(
      std::clamp(asked, static_cast<double>(spec.min), static_cast<double>(spec.max)));
  if (asked < spec.min || asked > spec.max)
    log_.LogEvent(kProgram, "HeartbeatInterval " + text + " is outside " +
                                std::to_string(spec.min) + ".." + std::to_string(spec.max) +
                                "; using " + std::to_string(heartbeatSeconds_) + " s");
}

void Application::SetIniValue(const std::string& key) {
  // The value comes from the settings files' last load, through the settings table.
  ApplySetting(settings_, key,
               SettingText(std::string(kSettingsSection), key, SettingDefault(key)));
}

void Application::InitIniKeys() {
  // At start-up InitXap has just read the file; every later call (the setup dialog) reads
  // it again, once. Only the record's keys are taken then: the outputs' sections keep the
  // values they run with, so that the next reload still sees a change there and applies it.
  if (!valuesFresh_) {
    SettingsValues next = values_;
    settingsLoad_ = LoadSettingsFile(kSettingsFile, next);
    const auto table = SettingsTable();
    // The caller-ID sources' keys too: InitApplication applies them.
    for (std::size_t row = 0; row < table.size(); ++row)
      if (table[row].text || table[row].flag || table[row].number ||
          table[row].section.starts_with("Source") || table[row].key == "CIDLine")
        values_.SetRaw(row, next.Raw(row));
  }
  valuesFresh_ = false;
  if (!settingsLoad_) {
    log_.SetError(2, settingsLoad_.description);
    log_.LogEvent(kProgram, "InitIniKeys");
    return;
  }
  // Every key of the table that the record holds, the key list first, in its order.
  values_.FillSettings(settings_);
}

void Application::InitHW() {
  if (finished_) return;
  link_->ClearOpenedReport();
  InitIniKeys();
  InitApplication();
}

void Application::InitApplication() {
  if (lookup_) lookup_->BuildPhonebook();
  firstLine_ = SettingText("General", "CIDLine", "");
  if (StartNcidSource())
    linkSource_->Stop();
  else
    linkSource_->Start();
  ApplyExtraSources();
}

void Application::ApplyExtraSources() {
  extra_->SharedSettingsChanged();
  extra_->Apply(ReadSourceConfigs([this](const std::string& section, const std::string& key) {
    return SettingText(section, key, TableDefault(section, key));
  }));
}

std::vector<SourceStatus> Application::SourceStatuses() const {
  std::vector<SourceStatus> all{{"CIDCommPort", firstLine_, Source()->Describe(), SourceState()}};
  for (SourceStatus& s : extra_->Statuses()) all.push_back(std::move(s));
  return all;
}

std::string Application::NameCall(const std::string& number, const std::string& name,
                                  bool fromNetwork) {
  if (lookup_) return lookup_->NameCall(number, name, fromNetwork);
  return FormatPhoneNumber(NumberKey(number), settings_.StripPrefix) + " : " + name;
}

bool Application::NoteHeardAgain(std::uint64_t id, const CallerIdCall& received) {
  const auto at = std::find(recentIds_.begin(), recentIds_.end(), id);
  if (at == recentIds_.end()) return false;
  CompletedCall& call = recentCalls_[static_cast<std::size_t>(at - recentIds_.begin())];
  const std::string before = call.line;
  AddLine(call, received.line);
  if (call.line != before) events_.HeardAgain(call);
  return true;
}

void Application::OnCallerIdCall(const CallerIdCall& received) {
  if (shuttingDown_) return;
  // The same call from another source (a modem and the router on one line) is announced
  // once: a repeat only adds its line to the call.
  const std::uint64_t id = ++lastCallId_;
  if (!received.late && received.sourceNumber > 0) {
    const std::string& number =
        received.receivedNumber.empty() ? received.number : received.receivedNumber;
    if (const auto first =
            repeated_.Hear(number, received.sourceNumber, std::chrono::steady_clock::now(), id))
      if (NoteHeardAgain(*first, received)) return;
  }
  CompletedCall call;
  try {
    call.time = received.time == Clock::TimePoint{} ? clock_.Now() : received.time;
    call.late = received.late;
    call.number = received.number;
    call.receivedNumber = received.receivedNumber;
    call.callerIdName = received.name;
    call.source = received.source;
    call.sourceDetail = received.sourceDetail;
    call.line = received.line;
    call.numberAbsence = received.numberAbsence;
    call.nameAbsence = received.nameAbsence;
    const bool fromNetwork = received.source == CallSource::Xap;
    if (lookup_) {
      if (const std::optional<LookupResult> r =
              lookup_->Identify(received.number, received.name, fromNetwork)) {
        call.displayNumber = r->display;
        call.name = r->callerName;
        call.namedBy = r->namedBy;
        call.facts = r->facts;
      }
    } else {
      call.displayNumber = FormatPhoneNumber(NumberKey(received.number), settings_.StripPrefix);
      call.name = received.name;
      call.namedBy = received.Withheld() ? NamedBy::Withheld : NamedBy::CallerId;
    }
  } catch (const std::exception& e) {
    log_.SetError(4, e.what());
    log_.LogEvent(kProgram, "ProcessModemInput ");
    return;
  }
  if (IsStale(call, clock_.Now())) {
    // Rung while a source was away and learnt of minutes later: kept, not announced.
    events_.Late(call);
    return;
  }
  // The announcement first; the contact, the reverse lookup and the bookkeeping after.
  events_.Complete(call);
  if (lookup_) lookup_->FinishCall();
  recentCalls_.push_back(std::move(call));
  recentIds_.push_back(id);
  if (recentCalls_.size() > 32) {
    recentCalls_.pop_front();
    recentIds_.pop_front();
  }
}

void Application::OnCallRenamed(const std::string& name, const std::string& displayNumber) {
  CompletedCall call;
  auto it = std::find_if(recentCalls_.rbegin(), recentCalls_.rend(),
                         [&](const CompletedCall& c) { return c.displayNumber == displayNumber; });
  if (it != recentCalls_.rend()) {
    call = *it;
  } else {
    call.time = std::chrono::system_clock::now();
    call.number = call.displayNumber = displayNumber;
  }
  call.firstName = call.name;
  call.name = name;
  call.namedBy = NamedBy::ReverseLookup;
  if (it != recentCalls_.rend()) *it = call;
  events_.Update(call);
}

void Application::onMessage() {
  if (messageBusy_ || !xap_) return;
  messageBusy_ = true;
  for (std::string m = xap_->GetMessage(); !m.empty(); m = xap_->GetMessage()) {
    if (messageHandler_) messageHandler_(m);
    if (!xap_) break;
  }
  messageBusy_ = false;
}

void Application::Shutdown() {
  if (finished_) return;
  finished_ = true;
  shuttingDown_ = true;
  if (shutdownUi_) shutdownUi_();
  if (lookup_) lookup_->CancelLookup();
  if (clients_) clients_->Close();
  if (ncidSource_) ncidSource_->Stop();
  if (web_) web_->Stop();
  if (ncidServer_) ncidServer_->Stop();
  if (mqtt_) mqtt_->Stop();
  if (history_) history_->Flush();
  linkSource_->Stop();
  extra_->StopAll();
  if (xap_) xap_->Unload();
  if (hub_) hub_->Close();
  host_.reset();
  emit finished(0);
}
