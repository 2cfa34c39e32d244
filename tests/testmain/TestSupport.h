#pragma once
// Shared by every test: waiting on the Qt event loop without spinning a core, failing
// (rather than skipping) under CI when a real part a test needs is missing, and copying a
// program where another user can run it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// Deletes the objects the test itself handed to deleteLater(): a nested event loop
// leaves those to the (absent) loop of the test's own level.
inline void DeleteLaterObjects() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until cond() holds or timeoutMs passes; returns cond(). The loop
// blocks between looks (one every 5 ms), so a waiting test costs no CPU.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  DeleteLaterObjects();
  if (cond()) return true;
  const QDeadlineTimer deadline(timeoutMs);
  QEventLoop loop;
  QTimer look;
  look.setInterval(5);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (cond() || deadline.hasExpired()) loop.quit();
  });
  look.start();
  loop.exec();
  return cond();
}

// Runs the event loop for ms milliseconds, asleep whenever nothing is due.
inline void Pause(int ms) {
  DeleteLaterObjects();
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// True when the tests run under CI (CI=true), where a missing real part is a failure.
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace testsupport

// Skips the current test because a real part it needs is missing; under CI=true it fails
// instead, with the same reason. Use in the test body or in SetUp (GoogleTest included).
#define SKIP_OR_FAIL_OUTSIDE_CI(reason)                                  \
  do {                                                                   \
    if (::testsupport::UnderCi()) GTEST_FAIL() << "CI=true: " << reason; \
    GTEST_SKIP() << reason;                                              \
  } while (0)

namespace testsupport {

// Copies the executable at `from` into `folder` (created when missing) and opens both to
// everyone, so a test may run it as another user (e.g. nobody) even when the build folder
// sits below one only its owner may enter. Returns the copy's path; "" on failure.
inline std::string CopyForOtherUsers(const std::string& from, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string to = (fs::path(folder) / fs::path(from).filename()).string();
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return {};
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  ec);
  if (ec) return {};
  fs::permissions(to,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  return ec ? std::string() : to;
}

}  // namespace testsupport

// The names the tests have long used for the same waits.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 3000) {
  return testsupport::WaitUntil(cond, timeoutMs);
}
inline bool Wait(const std::function<bool()>& cond, int timeoutMs = 5000) {
  return testsupport::WaitUntil(cond, timeoutMs);
}
inline void Spin(int ms) { testsupport::Pause(ms); }
using testsupport::Pause;
