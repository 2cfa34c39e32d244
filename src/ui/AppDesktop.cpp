/*
 * Builds the desktop UI's UiHost from the Application and wires the application's signals into the
 * Desktop. Each hook is a lambda holding a pointer to the application, so the host, link, history
 * and client service are looked up when the hook runs, not when it is built. The client-service
 * hooks fetch the service each time and do nothing, or return empty or false, while it is null, so
 * the UI can exist before the service runs. WatchServiceLog attaches the Desktop to the service
 * log, both at construction and after StartClientService. The destructor detaches the Desktop
 * again.
 */
#include "ui/AppDesktop.h"

#include <QObject>
#include <QWidget>

#include "lookup/ContactBook.h"
#include "ui/DesktopText.h"

AppDesktop::AppDesktop(Application& app) : app_(app) {
  Application* a = &app_;
  // Evaluated on every call, so the hooks follow a service that starts later.
  auto svc = [a] { return a->Clients(); };  // null while the service has never run
  UiHost ui;
  ui.GetIniSetting = [a](const std::string& g, const std::string& k, const std::string& d,
                         const std::string& f,
                         HostStatus* e) { return a->Host()->GetIniSetting(g, k, d, f, e); };
  ui.SaveIniSetting = [a](const std::string& g, const std::string& k, const std::string& v,
                          const std::string& f) { return a->Host()->SaveIniSetting(g, k, v, f); };
  ui.GetIniSettings = [a](const std::vector<IniSetting>& wanted, const std::string& f,
                          HostStatus* e) { return a->Host()->GetIniSettings(wanted, f, e); };
  ui.SaveIniSettings = [a](const std::vector<IniSetting>& values, const std::string& f) {
    return a->Host()->SaveIniSettings(values, f);
  };
  ui.Report = [a](const std::string& t, const std::string& x, int loc, const std::string& d) {
    // An error is set only when a description is given; the event is logged either way.
    if (!d.empty()) a->Log().SetError(loc, d);
    a->LogEvent(t, x);
  };
  ui.InitIniKeys = [a] { a->InitIniKeys(); };
  ui.InitApplication = [a] { a->InitApplication(); };
  // Starting the service may create a new service object, so the log listener is attached again
  // afterwards.
  ui.StartClientService = [this, a] {
    a->StartClientService();
    WatchServiceLog();
  };
  ui.OcidEnabled = [a] { return a->CurrentSettings().OCID; };
  ui.ShuttingDown = [a] { return a->ShuttingDown(); };
  ui.Exit = [a] { a->Shutdown(); };
  ui.SimulateCall = [a](const std::string& number) { a->Link()->Parser().SimulateCall(number); };
  ui.Traffic.CommData = [a] { return std::string(a->Link()->CommData()); };
  ui.Traffic.CommStatus = [a] { return std::string(a->Link()->CommStatus()); };
  ui.Traffic.PortStatus = [a] { return a->Link()->PortStatus(); };
  auto& cs = ui.ClientService;
  // With no service the text is empty, the slots list is empty and the flags read false.
  cs.LogText = [svc] { return svc() ? svc()->Log().Text() : std::string(); };
  cs.ClearLog = [svc] {
    if (svc()) svc()->Log().Clear();
  };
  cs.AppendLog = [svc](const std::string& t) {
    if (svc()) svc()->Log().Append(t);
  };
  cs.ServerLog = [svc](const std::string& m, int l) {
    if (svc()) svc()->ServerLog(m, l);
  };
  cs.StoredDebug = [svc] { return svc() && svc()->StoredDebug(); };
  cs.SaveDebug = [svc](bool on) {
    if (svc()) svc()->SaveDebug(on);
  };
  cs.SetServiceDebug = [svc](bool on) {
    if (svc()) svc()->SetServiceDebug(on);
  };
  cs.SendTestCall = [svc](const std::string& n, const std::string& x) {
    if (svc()) svc()->SendTestCall(n, x);
  };
  cs.ClientSlots = [svc] { return svc() ? svc()->ClientSlots() : std::vector<std::string>{}; };
  cs.ServiceActive = [svc] { return svc() && svc()->ServiceActive(); };
  desktop_ = std::make_unique<Desktop>(std::move(ui));

  // d is the context object of the connections below, so they end when the Desktop is destroyed.
  Desktop* d = desktop_.get();
  QObject::connect(app_.Link(), &CommLink::TrafficChanged, d, &Desktop::TrafficChanged);
  // A port status change refreshes the traffic view through the same slot as traffic itself.
  QObject::connect(app_.Link(), &CommLink::PortStatusChanged, d, &Desktop::TrafficChanged);
  // Activity on the caller-ID link flashes the tray icon.
  QObject::connect(app_.Link(), &CommLink::TrafficChanged, d, &Desktop::SwapIcons);
  // The link state shows in the tray's tooltip and picture.
  QObject::connect(&app_, &Application::sourceStateChanged, d, [this] { ShowLinkState(); });
  // Called once now, so the tray shows the current state before any signal arrives.
  ShowLinkState();
  // Each call: the tooltip, the recent calls window and the desktop notice.
  QObject::connect(&app_.Calls(), &CallEvents::callCompleted, d, &Desktop::CallCompleted);
  QObject::connect(&app_.Calls(), &CallEvents::callUpdated, d, &Desktop::CallUpdated);
  // A call heard again on another line: only the window shows its lines.
  QObject::connect(&app_.Calls(), &CallEvents::callHeardAgain, d,
                   [d](const CompletedCall& call) { d->RecentCalls().CallUpdated(call); });
  // The window reads the stored history, and adds contacts to the contact folder.
  SetHistoryProvider([a](int limit, const std::string& search) {
    std::vector<CompletedCall> calls;
    // With no history store the window gets an empty list.
    if (CallHistory* h = a->History())
      for (StoredCall& c : h->Recent(limit, {}, search)) calls.push_back(std::move(c));
    return calls;
  });
  // Returns false when the contact book is not ready or creation fails. On success the phonebook
  // is rebuilt if a lookup exists.
  SetAddContact([a](const std::string& name, const std::string& displayNumber) {
    const Settings& s = a->CurrentSettings();
    if (!ContactBookReady(s)) return false;
    NewContact contact;
    std::tie(contact.FirstName, contact.LastName) = SplitAtFirstSpace(name);
    contact.HomeTelephoneNumber = displayNumber;
    if (!CreateContact(s.ContactBookFolder, contact).status) return false;
    if (a->Lookup()) a->Lookup()->BuildPhonebook();
    return true;
  });
  WatchServiceLog();
}

void AppDesktop::ShowLinkState() {
  desktop_->SetLinkState(app_.SourceState());
  std::vector<SourceStatus> all = app_.SourceStatuses();
  // Every status except the first goes to SetOtherSources.
  desktop_->SetOtherSources({all.begin() + 1, all.end()});
}

void AppDesktop::SetHistoryProvider(RecentCallsWindow::Provider provider) {
  desktop_->RecentCalls().SetProvider(std::move(provider));
}

void AppDesktop::SetAddContact(RecentCallsWindow::AddContact hook) {
  desktop_->RecentCalls().SetAddContact(std::move(hook));
}

AppDesktop::~AppDesktop() {
  // The listener captures the Desktop, which desktop_ owns, so it is removed before the Desktop
  // goes.
  if (watched_) watched_->Log().SetListener(nullptr);
}

void AppDesktop::WatchServiceLog() {
  UdpClientService* s = app_.Clients();
  // A null service, or one already watched, changes nothing; watched_ records which service holds
  // the listener.
  if (!s || s == watched_) return;
  Desktop* d = desktop_.get();
  s->Log().SetListener([d](const std::string& piece) { d->ServiceLogAppended(piece); });
  watched_ = s;
}

void AppDesktop::Start() { desktop_->Start(); }

void AppDesktop::Unload() { desktop_->Unload(); }

void AppDesktop::ShowTrafficOnce() {
  QWidget& w = desktop_->Traffic();
  // Shows and raises the window without activating it.
  w.show();
  w.raise();
}
