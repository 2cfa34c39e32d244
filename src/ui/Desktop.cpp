/*
 * Builds the tray presence and routes its events. The constructor makes the three tray pictures,
 * fills the menu with one handler per caption index, wires the flash timer and creates the
 * windows; the traffic and client-service windows get host_. Call and link events update link_,
 * others_ and lastCall_, and ShowStatus rebuilds the tooltip from them. SwapIcons and
 * FlashTimerFired alternate the activity and resting pictures. Unload hides everything and removes
 * the icon.
 */
#include "ui/Desktop.h"

#include <QCursor>
#include <exception>

#include "common/Settings.h"
#include "common/SettingsTable.h"
#include "ui/TrayArt.h"
#include "ui/UiText.h"

namespace {
constexpr const char* kProgram = "xapvynCID";
// Each caption's position is its MenuItem value, and MenuClick switches on that index, so this
// list and the enum must keep the same order; the loop turns entry 7 into a separator.
constexpr const char* kMenuCaptions[] = {"Setup", "System Config", "System Status", "Serial Comm",
                                         "OCID",  "Help",          "Recent Calls",  "-",
                                         "Exit"};

void ShowWindow(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}
}  // namespace

Desktop::Desktop(UiHost host, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      idlePicture_(MakeTrayIcon(TrayPicture::Idle)),
      activityPicture_(MakeTrayIcon(TrayPicture::Activity)),
      linkDownPicture_(MakeTrayIcon(TrayPicture::Down)),
      tray_(this) {
  menu_.setObjectName(QStringLiteral("mnuRinglet"));
  menu_.setTitle(QStringLiteral("Ringlet"));
  for (int index = 0; index < static_cast<int>(std::size(kMenuCaptions)); ++index) {
    if (index == kSeparator) {
      menu_.addSeparator();
      continue;
    }
    QAction* action = menu_.addAction(QLatin1String(kMenuCaptions[index]));
    connect(action, &QAction::triggered, this, [this, index] { MenuClick(index); });
  }

  flashTimer_.setObjectName(QStringLiteral("Timer1"));
  flashTimer_.setTimerType(Qt::PreciseTimer);
  connect(&flashTimer_, &QTimer::timeout, this, &Desktop::FlashTimerFired);

  traffic_ = std::make_unique<TrafficWindow>(host_);
  clientService_ = std::make_unique<ClientServiceWindow>(host_);
  recentCalls_ = std::make_unique<RecentCallsWindow>();
  UseNotificationBus(QDBusConnection::sessionBus());
}

void Desktop::UseNotificationBus(const QDBusConnection& bus) {
  notifier_ = std::make_unique<CallNotifier>(bus, &tray_.Tray());
  notifier_->SetEnabled([this] { return NotifyOn(); });
}

bool Desktop::NotifyOn() const {
  // Without a settings hook notices stay on, and a failed read also counts as on, so only a value
  // that reads as off disables them.
  if (!host_.GetIniSetting) return true;
  HostStatus status;
  const std::string value = host_.GetIniSetting(
      "History", "Notify", TableDefault("History", "Notify"), std::string(kSettingsFile), &status);
  return !status || SettingIsOn(RemoveQuotes(value));
}

Desktop::~Desktop() {
  // Deleting the dialog does not close it, so nothing is saved here.
  delete setup_.data();
}

void Desktop::Start() {
  tray_.SetCaption(ToQ(TrayStatusText(link_, lastCall_ ? &*lastCall_ : nullptr, others_)));
  tray_.SetCallback([this](int code) { TrayIconCallback(code); });
  FlashTimerFired();
}

void Desktop::SwapIcons() {
  // Setting the interval and calling start again restarts a running timer, so each flash moves the
  // return to the resting picture one full interval later (200 ms by default).
  flashTimer_.setInterval(flashInterval_);
  flashTimer_.start();
  tray_.Update(true, activityPicture_);
}

void Desktop::FlashTimerFired() {
  // RestingIcon is the link-down picture while link_.IsDown() and the idle one otherwise; Start
  // also calls this, so the icon first appears resting with the timer stopped.
  tray_.Update(true, RestingIcon());
  flashTimer_.stop();
}

void Desktop::TrayIconCallback(int code) {
  try {
    if (code == TrayIcon::kLeftUp || code == TrayIcon::kRightUp) menu_.popup(QCursor::pos());
  } catch (const std::exception& e) {
    Report("TrayIconCallback", e.what());
  }
}

void Desktop::MenuClick(int index) {
  try {
    switch (index) {
      case kSetup:
        // setup_ is a QPointer and the dialog deletes itself when closed, so after a close the
        // pointer is null and the next click builds a fresh dialog that reads the file again.
        if (!setup_) setup_ = new SetupDialog(host_);
        ShowWindow(setup_);
        break;
      case kSerialComm:
        ShowWindow(traffic_.get());
        break;
      case kRecentCalls:
        ShowWindow(recentCalls_.get());
        break;
      case kOcid:
        if (host_.OcidEnabled && host_.OcidEnabled()) clientService_->Open();
        break;
      case kExit:
        if (host_.Exit) host_.Exit();
        Unload();
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    Report("mnuRinglet_Click " + std::to_string(index), e.what());
  }
}

void Desktop::TrafficChanged() { traffic_->Refresh(); }

void Desktop::ServiceLogAppended(const std::string& piece) { clientService_->LogAppended(piece); }

void Desktop::Unload() {
  if (setup_) setup_->Discard();
  traffic_->hide();
  clientService_->hide();
  recentCalls_->hide();
  menu_.hide();
  flashTimer_.stop();
  tray_.Update(false, idlePicture_);
}

void Desktop::SetLinkState(const LinkState& state) {
  if (state == link_) return;
  link_ = state;
  ShowStatus();
}

void Desktop::SetOtherSources(std::vector<SourceStatus> others) {
  others_ = std::move(others);
  ShowStatus();
}

void Desktop::CallCompleted(const CompletedCall& call) {
  lastCall_ = call;
  ShowStatus();
  recentCalls_->CallArrived(call);
  notifier_->Notify(call);
}

void Desktop::CallUpdated(const CompletedCall& call) {
  // The tooltip's last call is replaced only when the update has exactly the same time point and
  // number; the window and the notifier get every update.
  if (lastCall_ && lastCall_->time == call.time && lastCall_->number == call.number) {
    lastCall_ = call;
    ShowStatus();
  }
  recentCalls_->CallUpdated(call);
  notifier_->Update(call);
}

void Desktop::ShowStatus() {
  tray_.SetCaption(ToQ(TrayStatusText(link_, lastCall_ ? &*lastCall_ : nullptr, others_)));
  // Before Start or after Unload the icon is not in the tray, so only the caption changes and the
  // icon is not added back.
  if (!tray_.IconAdded()) return;
  // While the activity picture flashes, the timer puts the resting picture back.
  tray_.Update(true, flashTimer_.isActive() ? activityPicture_ : RestingIcon());
}

void Desktop::Report(const std::string& text, const std::string& description) {
  if (host_.Report) host_.Report(kProgram, text, 0, description);
}
