/*
 * Readmessage parses each received text into an XapMessage, picks one branch by the message class,
 * and then either replies through Send or hands a call to the TakeCall hook. Reader failures reach
 * LimitedLog, which keeps one LogLimit per source and text in logLimits_ and takes its
 * milliseconds from Now. The step value records which branch was running, so both catch handlers
 * can pass it to SetError before writing the event line. Incoming calls pass callLimit_ before
 * TakeCall, and ReportDroppedCalls turns its counts into event-log lines.
 */
#include "xap/XapRequestHandler.h"

#include <chrono>
#include <ctime>
#include <exception>

#include "common/TextHelpers.h"
#include "common/TimeText.h"
#include "common/XapItems.h"

namespace {
// Event-log type used for every LogEvent line written here.
constexpr const char* kProgram = "xapvynCID";

// Compares without regard to ASCII case; when the sizes differ, the comparison fails before either
// side is lower-cased.
bool SameAddress(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

// Sets the flag for its lifetime; clears it on every way out of the scope.
class FlagScope {
 public:
  // The destructor runs during stack unwinding, so a TakeCall that throws still finds fromXapFlag_
  // cleared before Readmessage's catch handler runs.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};
}  // namespace

void XapRequestHandler::Send(const std::string& target, const std::string& msgClass,
                             const std::string& section, const std::string& data) const {
  // When no SendXap hook is set, the reply is dropped without notice.
  if (hooks_.SendXap) hooks_.SendXap(target, msgClass, section, data);
}

std::int64_t XapRequestHandler::Now() const {
  if (hooks_.NowMs) return hooks_.NowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void XapRequestHandler::SetCallLimits(NetworkCallLimit::Config config) {
  // An equal configuration returns early, because Configure starts the limits over and would lose
  // the current counts.
  if (config == callLimit_.Current()) return;
  callLimit_.Configure(config);
}

void XapRequestHandler::ReportDroppedCalls() {
  const std::string line = callLimit_.Report(Now());
  if (!line.empty() && hooks_.LogEvent) hooks_.LogEvent(kProgram, line);
}

void XapRequestHandler::LimitedLog(const std::string& source, const std::string& what) {
  if (!hooks_.FileLog) return;
  const std::int64_t now = Now();
  // Each distinct source and text pair gets its own entry, created on first use and never removed.
  LogLimit& limit = logLimits_[source + "\n" + what];
  ++limit.count;
  // Example: the first occurrence at 0 ms logs "(1 time)" and resets the count; four more within
  // 60000 ms are only counted; the next one at 61000 ms logs "(5 times)".
  if (limit.logged && now - limit.lastMs < 60000) return;
  limit.logged = true;
  limit.lastMs = now;
  // The time stamp comes from the wall clock, while the one-minute gap is measured with Now.
  std::string line = LocalDateTimeText(std::chrono::system_clock::now()) +
                     (what.empty() ? "" : " " + what) + " (" + std::to_string(limit.count) +
                     (limit.count == 1 ? " time)" : " times)");
  limit.count = 0;
  hooks_.FileLog(source, line);
}

void XapRequestHandler::Readmessage(const std::string& text, const std::string& senderAddress) {
  // Which step was running, for the log line of a failure.
  int step = 1;
  try {
    XapMessage m(
        [this](const std::string& source, const std::string& what) { LimitedLog(source, what); });
    m.FromXap(text);
    const bool toMe = m.CompareTarget(context_.XapSource);
    // FromXap leaves the target "Unknown" when the message has no target line, so this also holds
    // for messages without a target.
    const bool toAll = m.CompareTarget("Unknown");

    if (m.CompareClass("Homeseer.Role")) {
      step = 2;
      if (!toMe && !toAll) return;
      // A missing item comes back as "Unknown", which lower-cases to "unknown" and ends at the
      // next check.
      const std::string role = LowerAscii(m.GetItem("Role.Query", "Role"));
      if (role != "application" && role != "any") return;
      Send("", "Homeseer.Role", "Role.Notification",
           XapItems(
               {{"Role", "Application"}, {"Path", context_.ProgramFile}, {"Form", "SetupForm"}}));
    } else if (m.CompareClass("WDT.Echo")) {
      step = 3;
      if (!toMe && !toAll) return;
      const std::string query = XapClean(m.GetItem("Echo.Query", "Query"));
      // A missing item and a query that reads "Unknown" are both ignored.
      if (query == "Unknown") return;
      lastEchoQuery_ = LowerAscii(query);
      Send(m.msgSource(), "WDT.Echo", "Echo.Response", XapItems({{"Response", lastEchoQuery_}}));
    } else if (m.CompareClass("xAPBSC.query")) {
      step = 4;
      if (!toMe) return;
      // Without a CurrentCall hook the fields stay empty, so DisplayText is just " : ".
      const CallState call = hooks_.CurrentCall ? hooks_.CurrentCall() : CallState{};
      Send("", "xAPBSC.info", "input.state",
           XapItems({{"State", "OFF"},
                     {"Text", call.Number},
                     {"DisplayText", call.DisplayNumber + " : " + call.CallerName}}));
    } else if (m.CompareClass("CID.Incoming")) {
      step = 5;
      // The hub hands the program its own announcements too; those are no calls from elsewhere.
      if (SameAddress(m.msgSource(), context_.XapSource)) return;
      // Only a whole message is a call: a header alone, or a message a hub cut short, is not.
      const std::string rawName = m.GetItem("CID.Incoming", "Name");
      const std::string rawPhone = m.GetItem("CID.Incoming", "Phone");
      // SectionClosed is false for a section cut off before its "}", so a truncated message with a
      // Phone item is still refused.
      if (!m.SectionClosed("CID.Incoming") || (rawName == "Unknown" && rawPhone == "Unknown")) {
        LimitedLog("From XAP", "CID.Incoming ignored: not a whole call message");
        return;
      }
      // Any host on the LAN can send calls: a flood is dropped and counted, not announced.
      if (!callLimit_.Take(m.msgSource(), senderAddress, Now())) {
        ReportDroppedCalls();
        return;
      }
      const std::string name = XapClean(rawName);
      const std::string phone = XapClean(rawPhone);
      step = 6;
      // The flag is set only around TakeCall; the earlier checks run with it false.
      FlagScope fromXap(fromXapFlag_);
      if (hooks_.TakeCall) hooks_.TakeCall(name, phone);
    }
  } catch (const std::exception& e) {
    // Any exception from parsing, from a hook or from Send lands here, and step tells which branch
    // it came from.
    if (hooks_.SetError) hooks_.SetError(step, e.what());
    if (hooks_.LogEvent) hooks_.LogEvent(kProgram, "Readmessage");
  } catch (...) {
    if (hooks_.SetError) hooks_.SetError(step, "Unknown error");
    if (hooks_.LogEvent) hooks_.LogEvent(kProgram, "Readmessage");
  }
}
