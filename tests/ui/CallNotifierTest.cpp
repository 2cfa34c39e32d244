// The desktop notice of a call, sent to a fake notification service on a private
// session bus (a dbus-daemon the test starts), on and off by "[History] Notify".
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "FakeNotifications.h"
#include "UiTestSupport.h"
#include "host/Homeseer.h"
#include "ui/Desktop.h"

namespace {

// A private session bus for one test, ended with it.
class PrivateBus {
 public:
  // Each early return leaves address_ empty, so Ready() is false and SetUp skips or fails instead
  // of connecting. The daemon runs with --nofork so process_ owns it, and with --print-address=1
  // so its first stdout line is the bus address.
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!process_.waitForStarted(5000)) return;
    // Waits up to five seconds for a whole line, because reading earlier could return only part of
    // the address.
    if (!WaitFor([this] { return process_.canReadLine(); }, 5000)) return;
    // trimmed drops the trailing newline so that connectToBus gets the bare address.
    address_ = QString::fromLatin1(process_.readLine()).trimmed();
  }
  // The two named connections are dropped before the daemon dies. Qt hands back an existing
  // connection when a name is reused, so without this the next test's Connect would get a
  // connection to a dead bus.
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("notify-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notify-client"));
    // Kills and then waits, so the child process is reaped before the QProcess object is
    // destroyed.
    process_.kill();
    process_.waitForFinished(3000);
  }
  bool Ready() const { return !address_.isEmpty(); }
  // The name is the Qt connection name. The fixture uses two names, so the fake service and the
  // notifier are separate peers on the same bus.
  QDBusConnection Connect(const QString& name) {
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess process_;
  QString address_;
};

// The time and number are fixed; only the name and how it was found vary. displayNumber is the
// form the notice body is expected to show.
CompletedCall Call(const std::string& name, NamedBy by) {
  CompletedCall c;
  c.time = std::chrono::system_clock::from_time_t(1'780'000'000);
  c.name = name;
  c.number = "5559876543";
  c.displayNumber = "(555)987-6543";
  c.namedBy = by;
  return c;
}

class CallNotifierTest : public ::testing::Test {
 protected:
  // The fake is exported and the well-known name is claimed before the Desktop is built and
  // started, so the service is already on the bus when the notifier first looks for it.
  void SetUp() override {
    if (!bus_.Ready()) SKIP_OR_FAIL_OUTSIDE_CI("dbus-daemon is not available");
    QDBusConnection service = bus_.Connect(QStringLiteral("notify-service"));
    ASSERT_TRUE(service.isConnected());
    // ExportAllSlots turns the fake's public slots into the D-Bus methods that the notifier calls.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake_,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    host_ = std::make_unique<Homeseer>(dir_.Path());
    UiHost ui;
    // Only GetIniSetting is wired. It reads the Homeseer store in the temporary directory, so a
    // value written by SetNotify is seen on the next call.
    ui.GetIniSetting = [this](const std::string& g, const std::string& k, const std::string& d,
                              const std::string& f,
                              HostStatus* e) { return host_->GetIniSetting(g, k, d, f, e); };
    desktop_ = std::make_unique<Desktop>(ui);
    desktop_->UseNotificationBus(bus_.Connect(QStringLiteral("notify-client")));
    desktop_->Start();
  }
  // The Desktop and its client connection go first, while ~PrivateBus has not yet disconnected or
  // killed the daemon.
  void TearDown() override { desktop_.reset(); }

  // The value is written exactly as given, so rows can try quoted and decimal forms.
  void SetNotify(const char* value) {
    ASSERT_TRUE(host_->SaveIniSetting("History", "Notify", value, "vynRinglet.ini"));
  }

  // Members are destroyed in reverse order, so bus_ is built first and torn down last, after
  // fake_, host_ and desktop_.
  PrivateBus bus_;
  FakeNotifications fake_;
  TempDir dir_;
  std::unique_ptr<Homeseer> host_;
  std::unique_ptr<Desktop> desktop_;
};

TEST_F(CallNotifierTest, EachCallSendsANoticeWithNameNumberAndHowNamed) {
  EXPECT_TRUE(desktop_->Notifier().BusAvailable());
  desktop_->CallCompleted(Call("Ann Baker", NamedBy::Phonebook));  // the setting is missing: on
  ASSERT_TRUE(WaitFor([&] { return fake_.notices.size() == 1; }));
  EXPECT_EQ(fake_.notices[0].app, "Ringlet");
  EXPECT_EQ(fake_.notices[0].title, "Ann Baker");
  // The body is the display number, a newline, and then "Named by: " followed by how the name was
  // found.
  EXPECT_EQ(fake_.notices[0].body, "(555)987-6543\nNamed by: Phonebook");
  // A replaces id of 0 asks the notification service for a new notice rather than an update.
  EXPECT_EQ(fake_.notices[0].replaces, 0u);

  // The reverse lookup's later name replaces that notice.
  Spin(50);  // the id of the first notice comes back
  CompletedCall update = Call("Ann B. Baker", NamedBy::ReverseLookup);
  update.firstName = "Ann Baker";
  desktop_->CallUpdated(update);
  ASSERT_TRUE(WaitFor([&] { return fake_.notices.size() == 2; }));
  EXPECT_EQ(fake_.notices[1].title, "Ann B. Baker");
  // 101 must be the id that the notifier got back for the first notice, because the update refers
  // to it instead of opening a second notice.
  EXPECT_EQ(fake_.notices[1].replaces, 101u);
  EXPECT_TRUE(desktop_->Notifier().LastError().isEmpty());
}

TEST_F(CallNotifierTest, TheSettingTurnsNoticesOffAndOn) {
  struct Row {
    const char* value;
    bool sent;
  };
  // A quoted "0" must still turn notices off and "1.0" must turn them on, so the setting cannot be
  // a plain string compare against "1".
  const Row rows[] = {{"0", false}, {"1", true}, {"\"0\"", false}, {"1.0", true}};
  for (const Row& row : rows) {
    SetNotify(row.value);
    // Counting from before keeps each row independent of notices sent by earlier rows.
    const std::size_t before = fake_.notices.size();
    desktop_->CallCompleted(Call("Bob Cole", NamedBy::AreaCode));
    if (row.sent)
      EXPECT_TRUE(WaitFor([&] { return fake_.notices.size() == before + 1; })) << row.value;
    else
      EXPECT_FALSE(WaitFor([&] { return fake_.notices.size() != before; }, 200)) << row.value;
  }
}

TEST(CallNotifierFallbackTest, WithoutAServiceNothingIsSentOnTheBus) {
  // A bus that is not connected: the notifier falls back to the tray and never fails.
  CallNotifier notifier(QDBusConnection(QStringLiteral("no-such-bus")), nullptr);
  EXPECT_FALSE(notifier.BusAvailable());
  notifier.Notify(Call("Ann Baker", NamedBy::Phonebook));
  // Even with no bus, Notify must leave LastError empty.
  EXPECT_TRUE(notifier.LastError().isEmpty());
}

}  // namespace
