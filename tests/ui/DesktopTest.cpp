// The tray icon, its activity flash, the "Ringlet" menu and what each item opens.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "host/Homeseer.h"
#include "ui/Desktop.h"
#include "ui/TrayArt.h"

namespace {

class DesktopTest : public ::testing::Test {
 protected:
  // Settings go to a Homeseer store in a temporary directory. Each save also logs "save" and its
  // key, and every other action hook logs its own name in events_, so tests can check what a menu
  // item set off.
  void SetUp() override {
    host_ = std::make_unique<Homeseer>(dir_.Path());
    UiHost ui;
    ui.GetIniSetting = [this](const std::string& g, const std::string& k, const std::string& d,
                              const std::string& f,
                              HostStatus* e) { return host_->GetIniSetting(g, k, d, f, e); };
    ui.SaveIniSetting = [this](const std::string& g, const std::string& k, const std::string& v,
                               const std::string& f) {
      events_.push_back("save " + k);
      return host_->SaveIniSetting(g, k, v, f);
    };
    ui.Report = [this](const std::string&, const std::string& text, int, const std::string&) {
      events_.push_back("report " + text);
    };
    ui.InitIniKeys = [this] { events_.push_back("InitIniKeys"); };
    ui.InitApplication = [this] { events_.push_back("InitApplication"); };
    ui.StartClientService = [this] { events_.push_back("StartClientService"); };
    ui.OcidEnabled = [this] { return ocid_; };
    ui.ShuttingDown = [this] { return shuttingDown_; };
    // Exit also makes ShuttingDown report true, so any work after it can see the shutdown.
    ui.Exit = [this] {
      events_.push_back("Exit");
      shuttingDown_ = true;
    };
    ui.SimulateCall = [this](const std::string&) { events_.push_back("SimulateCall"); };
    // Fixed text gives the traffic and client service windows something to load.
    ui.Traffic.CommData = [] { return std::string("RING\r\n"); };
    ui.ClientService.LogText = [] { return std::string("line\r\n"); };
    desktop_ = std::make_unique<Desktop>(ui);
    desktop_->Start();
  }
  // The desktop is destroyed first; after that no window may still be visible.
  void TearDown() override {
    desktop_.reset();
    EXPECT_EQ(VisibleWindows(), 0);
  }

  // Icons are compared by cacheKey, so a match means the same icon object, not merely similar
  // pixels.
  bool ShowsActivity() const {
    return desktop_->Tray().CurrentIcon().cacheKey() == desktop_->ActivityPicture().cacheKey();
  }
  bool ShowsIdle() const {
    return desktop_->Tray().CurrentIcon().cacheKey() == desktop_->IdlePicture().cacheKey();
  }
  // The separator is also an action, so the index constants are positions that count it.
  QAction* Item(int index) { return desktop_->Menu().actions().at(index); }

  TempDir dir_;
  std::unique_ptr<Homeseer> host_;
  std::unique_ptr<Desktop> desktop_;
  std::vector<std::string> events_;
  bool ocid_ = true;
  bool shuttingDown_ = false;
};

TEST_F(DesktopTest, StartPutsTheIdleIconWithItsTooltipInTheTray) {
  EXPECT_TRUE(desktop_->Tray().IconAdded());
  EXPECT_TRUE(ShowsIdle());
  EXPECT_EQ(desktop_->Tray().ToolTip(), "Ringlet");
  EXPECT_FALSE(desktop_->FlashTimer().isActive());
  // The two pictures must differ, otherwise ShowsIdle and ShowsActivity could both be true.
  EXPECT_NE(desktop_->IdlePicture().cacheKey(), desktop_->ActivityPicture().cacheKey());
}

TEST_F(DesktopTest, MenuIsRingletWithItsItemsAndRecentCallsBeforeExit) {
  QMenu& menu = desktop_->Menu();
  EXPECT_EQ(menu.title(), "Ringlet");
  const QList<QAction*> items = menu.actions();
  // The nine actions include the separator at index 7, between Recent Calls and Exit.
  ASSERT_EQ(items.size(), 9);
  const char* captions[] = {"Setup", "System Config", "System Status", "Serial Comm", "OCID",
                            "Help",  "Recent Calls",  nullptr,         "Exit"};
  for (int i = 0; i < 9; ++i) {
    if (captions[i]) {
      EXPECT_EQ(items[i]->text(), captions[i]) << i;
      EXPECT_FALSE(items[i]->isSeparator()) << i;
    } else {
      EXPECT_TRUE(items[i]->isSeparator()) << i;
    }
  }
}

TEST_F(DesktopTest, SystemConfigSystemStatusAndHelpDoNothing) {
  for (int index : {Desktop::kSystemConfig, Desktop::kSystemStatus, Desktop::kHelp}) {
    Item(index)->trigger();
    // Processing events lets any queued work started by the trigger show up before the count.
    QApplication::processEvents();
    EXPECT_EQ(VisibleWindows(), 0) << index;
  }
  EXPECT_EQ(desktop_->Setup(), nullptr);
  EXPECT_FALSE(desktop_->ClientService().Loaded());
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(desktop_->Tray().IconAdded());
}

TEST_F(DesktopTest, SetupOpensOneDialogAndBuildsItAfreshAfterClosing) {
  Item(Desktop::kSetup)->trigger();
  // QPointer turns null once the dialog is deleted, which the wait below relies on.
  QPointer<SetupDialog> first = desktop_->Setup();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "CID Setup");
  Item(Desktop::kSetup)->trigger();
  // A second trigger brings back the same open dialog instead of building another.
  EXPECT_EQ(desktop_->Setup(), first.data());

  first->close();
  ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));
  // Closing deletes the dialog, and InitApplication is the last thing that happens.
  EXPECT_EQ(events_.back(), "InitApplication");

  // Edited by hand while closed: the next opening shows it.
  ASSERT_TRUE(host_->SaveIniSetting("General", "XAPPID", "\"FF00AB00\"", "vynRinglet.ini"));
  Item(Desktop::kSetup)->trigger();
  ASSERT_NE(desktop_->Setup(), nullptr);
  EXPECT_EQ(desktop_->Setup()->findChild<QLineEdit*>("aXAPPID")->text(), "FF00AB00");
  desktop_->Setup()->Discard();
}

TEST_F(DesktopTest, SerialCommShowsTheTrafficWindow) {
  Item(Desktop::kSerialComm)->trigger();
  EXPECT_TRUE(desktop_->Traffic().isVisible());
  EXPECT_EQ(desktop_->Traffic().windowTitle(), "Modem Communications Window");
  desktop_->Traffic().hide();
}

TEST_F(DesktopTest, OcidDoesNothingWhileTheServiceIsOff) {
  // OcidEnabled is read at each trigger, so switching it back on takes effect at once.
  ocid_ = false;
  Item(Desktop::kOcid)->trigger();
  EXPECT_FALSE(desktop_->ClientService().isVisible());
  EXPECT_FALSE(desktop_->ClientService().Loaded());
  EXPECT_EQ(VisibleWindows(), 0);

  ocid_ = true;
  Item(Desktop::kOcid)->trigger();
  EXPECT_TRUE(desktop_->ClientService().isVisible());
  EXPECT_EQ(desktop_->ClientService().windowTitle(), "xapvynCID");
  desktop_->ClientService().hide();
}

TEST_F(DesktopTest, ExitShutsDownFirstSoTheOpenSetupSavesNothing) {
  Item(Desktop::kSetup)->trigger();
  QPointer<SetupDialog> dialog = desktop_->Setup();
  Item(Desktop::kSerialComm)->trigger();
  Item(Desktop::kExit)->trigger();
  // Exit must be the only event: the open dialog neither saves a key nor calls InitApplication on
  // its way out.
  EXPECT_EQ(events_, std::vector<std::string>{"Exit"});
  EXPECT_TRUE(WaitFor([&] { return dialog.isNull(); }));
  EXPECT_EQ(VisibleWindows(), 0);
  EXPECT_FALSE(desktop_->Tray().IconAdded());
  EXPECT_EQ(events_, std::vector<std::string>{"Exit"});
}

TEST_F(DesktopTest, LeftOrRightClickPopsUpTheMenu) {
  struct Row {
    int code;
    bool pops;
  };
  // In this table only codes 514 and 517 pop up the menu.
  const Row rows[] = {{512, false}, {513, false}, {514, true},  {515, false},
                      {516, false}, {517, true},  {518, false}, {519, false}};
  for (const Row& row : rows) {
    desktop_->Tray().MouseMessage(row.code);
    EXPECT_EQ(desktop_->Menu().isVisible(), row.pops) << row.code;
    // The menu is hidden after each row, so every row starts with it closed.
    desktop_->Menu().hide();
  }
}

TEST_F(DesktopTest, ClickOnTheTrayIconReachesTheMenu) {
  // Trigger and Context pop up the menu; MiddleClick does not.
  emit desktop_->Tray().Tray().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(desktop_->Menu().isVisible());
  desktop_->Menu().hide();
  emit desktop_->Tray().Tray().activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(desktop_->Menu().isVisible());
  desktop_->Menu().hide();
  emit desktop_->Tray().Tray().activated(QSystemTrayIcon::MiddleClick);
  EXPECT_FALSE(desktop_->Menu().isVisible());
}

TEST_F(DesktopTest, OneFlashShowsActivityThenIdleAgain) {
  desktop_->SetFlashInterval(30);
  // A single SwapIcons shows activity and starts the timer. The timer stops once the idle picture
  // is back, so each flash fires once.
  desktop_->SwapIcons();
  EXPECT_TRUE(ShowsActivity());
  EXPECT_TRUE(desktop_->FlashTimer().isActive());
  EXPECT_EQ(desktop_->FlashTimer().interval(), 30);
  ASSERT_TRUE(WaitFor([&] { return ShowsIdle(); }));
  EXPECT_FALSE(desktop_->FlashTimer().isActive());
  EXPECT_TRUE(desktop_->Tray().IconAdded());
}

TEST_F(DesktopTest, SecondFlashKeepsActivityUntilOneIntervalAfterIt) {
  const int interval = 500;
  desktop_->SetFlashInterval(interval);
  desktop_->SwapIcons();
  ASSERT_TRUE(ShowsActivity());
  // The first flash's deadline passes while the event loop stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  ASSERT_EQ(desktop_->FlashTimer().remainingTime(), 0);
  // Restarting the timer here means the overdue timeout is not delivered at the next
  // processEvents.
  desktop_->SwapIcons();
  // The second flash starts the interval anew: the overdue deadline is gone.
  EXPECT_TRUE(desktop_->FlashTimer().isActive());
  EXPECT_EQ(desktop_->FlashTimer().interval(), interval);
  EXPECT_GT(desktop_->FlashTimer().remainingTime(), 0);
  // Had the timer not been restarted, this would deliver the stale timeout and switch back to idle
  // too early.
  QApplication::processEvents();
  EXPECT_TRUE(ShowsActivity());
  ASSERT_TRUE(WaitFor([&] { return ShowsIdle(); }));
  EXPECT_FALSE(desktop_->FlashTimer().isActive());
}

TEST_F(DesktopTest, RecentCallsOpensTheWindowWithTheCallsOfThisRun) {
  CompletedCall call;
  call.time = std::chrono::system_clock::now();
  call.name = "Ann Baker";
  call.number = "5559876543";
  call.displayNumber = "(555)987-6543";
  // Calls are kept while the window is closed and are shown once it opens.
  desktop_->CallCompleted(call);  // arrives while the window is closed
  Item(Desktop::kRecentCalls)->trigger();
  RecentCallsWindow& window = desktop_->RecentCalls();
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(window.Table().rowCount(), 1);
  EXPECT_EQ(window.Table().item(0, RecentCallsWindow::kName)->text(), "Ann Baker");
  // Exit also hides the recent calls window.
  Item(Desktop::kExit)->trigger();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(DesktopTest, TooltipAndPictureFollowTheLinkAndTheLastCall) {
  struct Row {
    const char* name;
    LinkState state;
    bool downPicture;
    const char* secondLine;
  };
  // Down and Trying both show the link-down picture and only Open shows idle; a Down state adds
  // its reason after "closed: ".
  const Row rows[] = {
      {"open", {LinkPhase::Open, {}}, false, "Link: open"},
      {"closed",
       {LinkPhase::Down, "Port /dev/ttyACM0 Not Connected"},
       true,
       "Link: closed: Port /dev/ttyACM0 Not Connected"},
      {"reconnecting", {LinkPhase::Trying, {}}, true, "Link: reconnecting"},
      {"open again", {LinkPhase::Open, {}}, false, "Link: open"},
  };
  for (const Row& row : rows) {
    desktop_->SetLinkState(row.state);
    const QStringList lines = desktop_->Tray().ToolTip().split('\n');
    ASSERT_GE(lines.size(), 2) << row.name;
    EXPECT_EQ(lines[0], "Ringlet") << row.name;
    EXPECT_EQ(lines[1], row.secondLine) << row.name;
    const qint64 shown = desktop_->Tray().CurrentIcon().cacheKey();
    EXPECT_EQ(shown == desktop_->LinkDownPicture().cacheKey(), row.downPicture) << row.name;
    EXPECT_EQ(shown == desktop_->IdlePicture().cacheKey(), !row.downPicture) << row.name;
  }

  // A flash while the link is down ends on the link-down picture.
  desktop_->SetLinkState({LinkPhase::Down, {}});
  desktop_->SetFlashInterval(20);
  desktop_->SwapIcons();
  EXPECT_TRUE(ShowsActivity());
  EXPECT_TRUE(WaitFor([&] {
    return desktop_->Tray().CurrentIcon().cacheKey() == desktop_->LinkDownPicture().cacheKey();
  }));

  CompletedCall call;
  call.name = "Bob Cole";
  call.displayNumber = "(555)000-2222";
  desktop_->CallCompleted(call);
  const QStringList lines = desktop_->Tray().ToolTip().split('\n');
  ASSERT_EQ(lines.size(), 3);
  // A trailing space follows the display number, so more text comes after it on the third line.
  EXPECT_TRUE(lines[2].startsWith("Last call: Bob Cole (555)000-2222 ")) << lines[2].toStdString();
}

TEST_F(DesktopTest, EveryWindowCarriesTheProgramIcon) {
  Item(Desktop::kSetup)->trigger();
  // Icons are compared as 32x32 images rather than by cacheKey.
  const QImage program = ProgramIcon().pixmap(32, 32).toImage();
  // Only Setup needed the trigger above; the other three windows exist without being opened.
  QWidget* windows[] = {desktop_->Setup(), &desktop_->Traffic(), &desktop_->ClientService(),
                        &desktop_->RecentCalls()};
  for (QWidget* w : windows) {
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowIcon().pixmap(32, 32).toImage(), program) << w->objectName().toStdString();
  }
  desktop_->Setup()->Discard();
}

TEST_F(DesktopTest, UnloadRemovesTheIconAndIsSafeTwice) {
  desktop_->SwapIcons();
  // Unload removes the icon and stops a flash that is still running; a second call finds nothing
  // added and must leave that unchanged.
  desktop_->Unload();
  EXPECT_FALSE(desktop_->Tray().IconAdded());
  EXPECT_FALSE(desktop_->FlashTimer().isActive());
  desktop_->Unload();
  EXPECT_FALSE(desktop_->Tray().IconAdded());
}

TEST(TrayIconTest, RemovingAnIconNeverAddedDoesNothing) {
  TrayIcon tray;
  // Removing an icon that was never added must not show the tray icon.
  tray.Update(false, QIcon());
  EXPECT_FALSE(tray.IconAdded());
  EXPECT_FALSE(tray.Tray().isVisible());
}

TEST(TrayIconTest, CaptionIsCutTo63Characters) {
  TrayIcon tray;
  // The 80 characters are cut to 63.
  tray.SetCaption(QString(80, QLatin1Char('x')));
  tray.Update(true, QIcon());
  EXPECT_EQ(tray.ToolTip().size(), 63);
  tray.Update(false, QIcon());
}

TEST(TrayIconTest, EachLineOfALongerCaptionIsCut) {
  TrayIcon tray;
  // The caption has five lines. At most kTipLines are kept; the short first line stays whole and
  // the 80-character line is cut to 63.
  tray.SetCaption("Ringlet\n" + QString(80, QLatin1Char('x')) + "\nc\nd\ne");
  tray.Update(true, QIcon());
  const QStringList lines = tray.ToolTip().split('\n');
  ASSERT_EQ(lines.size(), TrayIcon::kTipLines);
  EXPECT_EQ(lines[0], "Ringlet");
  EXPECT_EQ(lines[1].size(), 63);
  tray.Update(false, QIcon());
}

TEST(TrayIconTest, ClicksDuringTheCallbackAreDropped) {
  TrayIcon tray;
  std::vector<int> codes;
  // The callback calls MouseMessage again. That nested kRightUp is dropped, and the second outer
  // call still arrives, so the guard is released once the callback returns.
  tray.SetCallback([&](int code) {
    codes.push_back(code);
    tray.MouseMessage(TrayIcon::kRightUp);  // arrives while the first still runs
  });
  tray.MouseMessage(TrayIcon::kLeftUp);
  tray.MouseMessage(TrayIcon::kLeftDown);
  EXPECT_EQ(codes, (std::vector<int>{TrayIcon::kLeftUp, TrayIcon::kLeftDown}));
}

TEST(TrayIconTest, CallbackExceptionsAreReportedNotThrown) {
  TempDir dir;
  std::vector<std::string> reports;
  UiHost ui;
  // The hook throws when OCID is chosen from the menu.
  ui.OcidEnabled = []() -> bool { throw std::runtime_error("store gone"); };
  ui.Report = [&](const std::string& type, const std::string& text, int, const std::string& d) {
    reports.push_back(type + " " + text + " " + d);
  };
  Desktop desktop(ui);
  // The exception is caught, and exactly one report is made, whose joined fields hold the handler
  // name, the item index 4 and the exception message.
  desktop.MenuClick(Desktop::kOcid);
  EXPECT_EQ(reports, std::vector<std::string>{"xapvynCID mnuRinglet_Click 4 store gone"});
}

}  // namespace
