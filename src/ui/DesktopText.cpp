/*
 * Turns call and link data into the plain strings of the tray tooltip and the desktop notice;
 * TrayStatusText builds on LinkStateText and NotificationTitle, and NotificationBody builds on
 * NamedByWords.
 */
#include "ui/DesktopText.h"

#include <algorithm>
#include <ctime>

#include "common/TimeText.h"

std::string NamedByWords(NamedBy namedBy) {
  switch (namedBy) {
    case NamedBy::Phonebook:
      return "Phonebook";
    case NamedBy::AreaCode:
      return "Area code";
    case NamedBy::ReverseLookup:
      return "Reverse lookup";
    case NamedBy::Withheld:
      return "Withheld";
    case NamedBy::CallerId:
      break;
  }
  // CallerId and any value not listed above end here.
  return "Caller ID";
}

std::string LinkStateText(const LinkState& state) {
  switch (state.phase) {
    case LinkPhase::Open:
      return "open";
    case LinkPhase::Trying:
      return "reconnecting";
    case LinkPhase::Down:
      return state.reason.empty() ? "closed" : "closed: " + state.reason;
    case LinkPhase::Unknown:
      break;
  }
  return {};
}

std::string CallTimeText(std::chrono::system_clock::time_point time) {
  return LocalDateTimeText(time);
}

std::string TrayStatusText(const LinkState& state, const CompletedCall* lastCall,
                           const std::vector<SourceStatus>& others) {
  std::string text = "Ringlet";
  // Unknown adds no Link line; a further source whose state is Unknown has its empty text replaced
  // by "starting".
  if (state.phase != LinkPhase::Unknown) text += "\nLink: " + LinkStateText(state);
  for (const SourceStatus& other : others) {
    const std::string what = LinkStateText(other.state);
    text += "\n" + (other.line.empty() ? other.name : other.line) + ": " +
            (what.empty() ? "starting" : what);
  }
  if (lastCall) {
    text += "\nLast call: " + NotificationTitle(*lastCall);
    // For example, name "Alice", display number "555-1234", a call at 09:05 and line "home" give
    // "Last call: Alice 555-1234 09:05 on home".
    if (!lastCall->displayNumber.empty() && lastCall->displayNumber != lastCall->name)
      text += " " + lastCall->displayNumber;
    text += " " + LocalHourMinuteText(lastCall->time);
    if (!lastCall->line.empty()) text += " on " + lastCall->line;
  }
  return text;
}

std::string NotificationTitle(const CompletedCall& call) {
  if (!call.name.empty()) return call.name;
  if (!call.displayNumber.empty()) return call.displayNumber;
  return "Unknown caller";
}

std::string NotificationBody(const CompletedCall& call) {
  // The display number is preferred; the number as received is used when it is empty.
  const std::string& number = call.displayNumber.empty() ? call.number : call.displayNumber;
  return number + "\nNamed by: " + NamedByWords(call.namedBy);
}
