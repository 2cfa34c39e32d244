/*
 * Turns the program's log texts into journal lines: a priority plus a plain-words text.
 * EventJournalLine tries in order the display service's types, IniTool messages, the link's fixed
 * texts (only when the type is the program's name), and then a generic form that names a failed
 * step or judges the priority from words. FileJournalLine does the same for file-log entries.
 * JournalPrefix prints the priority's integer value in angle brackets.
 */
#include "app/JournalText.h"

#include <array>

#include "common/TextHelpers.h"

namespace {

constexpr std::string_view kProgram = "xapvynCID";

// substr clamps to the text's length, so a text shorter than the prefix compares false.
bool Starts(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The priority of a text that has no fixed form, from its words.
JournalPriority FromWords(std::string_view text) {
  // Errors are searched first, so a text with both "failed" and "lost" is an error; matching is by
  // substring with the cases listed, so "ERROR" matches nothing.
  static constexpr std::array kErrors{"cannot", "Cannot", "failed", "Failed", "error", "Error"};
  static constexpr std::array kWarnings{"not a number", "outside",     "lost",     "refused",
                                        "dropped",      "ignored",     "retrying", "in use",
                                        "not started",  "disconnected"};
  for (std::string_view word : kErrors)
    if (text.find(word) != std::string_view::npos) return JournalPriority::kError;
  for (std::string_view word : kWarnings)
    if (text.find(word) != std::string_view::npos) return JournalPriority::kWarning;
  return JournalPriority::kInfo;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The caller-ID link's fixed texts; false when text is none of them.
bool LinkLine(std::string_view text, const PendingError& error, JournalLine& out) {
  constexpr std::string_view kOpenFailed = "NetCallerID OpenCommPort ";
  constexpr std::string_view kNotOpen = "Error Opening xapvynCID Modem Comm Port number  ";
  constexpr std::string_view kPort = "xapvynCID Modem Comm Port ";
  constexpr std::string_view kConnect = "Unable to connect to CM11A via TCP ";
  constexpr std::string_view kSocket = "Winsock2_Error at State ";
  using P = JournalPriority;
  // The open failure is rewritten only when a pending error gives its reason; without one no
  // branch below matches and the generic form handles it.
  if (Starts(text, kOpenFailed) && error.set) {
    out = {P::kError, "caller-ID link: cannot open " +
                          Quoted(TrimSpaces(text.substr(kOpenFailed.size()))) + ": " +
                          std::string(error.description)};
  } else if (Starts(text, kNotOpen)) {
    const std::string_view port = text.substr(kNotOpen.size());
    // Nothing after the two spaces means no port was configured.
    out = {P::kError, port.empty() ? "caller-ID link: no port is set (CIDCommPort in "
                                     "vynRinglet.ini is empty)"
                                   : "caller-ID link: " + std::string(port) + " is not open"};
  } else if (Starts(text, kPort) && text.ends_with(" Opened")) {
    // 7 is the length of " Opened": "xapvynCID Modem Comm Port /dev/ttyS0 Opened" becomes
    // "caller-ID link: /dev/ttyS0 open"; 5 below is the length of " back".
    out = {P::kInfo, "caller-ID link: " +
                         std::string(text.substr(kPort.size(), text.size() - kPort.size() - 7)) +
                         " open"};
  } else if (Starts(text, kPort) && text.ends_with(" back")) {
    out = {P::kInfo, "caller-ID link: " +
                         std::string(text.substr(kPort.size(), text.size() - kPort.size() - 5)) +
                         " open again"};
  } else if (text == "Unable to Send to NetCallerID, Port not open") {
    out = {P::kWarning, "caller-ID link: not open; nothing sent to the modem"};
  } else if (Starts(text, kConnect)) {
    out = {P::kError,
           "caller-ID box: cannot connect to " + std::string(text.substr(kConnect.size()))};
  } else if (text == "TCP Port Connect Closed") {
    out = {P::kWarning, "caller-ID box: the box closed the connection; connecting again"};
  } else if (Starts(text, kSocket)) {
    out = {P::kError, "caller-ID box: connection error (state " +
                          std::string(text.substr(kSocket.size())) + ")"};
  } else {
    return false;
  }
  return true;
}

// The display service's log: its types end in " OrvoServer Info", "Warning" or "Error".
bool DisplayServiceLine(std::string_view type, std::string_view text, JournalLine& out) {
  // The level follows "OrvoServer " (11 characters); anything other than "Error" or "Warning"
  // counts as information.
  const std::size_t at = type.find("OrvoServer ");
  if (at == std::string_view::npos) return false;
  const std::string_view level = type.substr(at + 11);
  out.priority = level == "Error"     ? JournalPriority::kError
                 : level == "Warning" ? JournalPriority::kWarning
                                      : JournalPriority::kInfo;
  std::string_view said = text;
  // 12 is the length of "xapvynCID - "; the 21 below is the length of "Initializing I/O... (".
  if (Starts(said, "xapvynCID - ")) said.remove_prefix(12);
  if (said == "Clearing CID Client Database...") {
    out.text = "display service: forgetting the displays subscribed in the last run";
  } else if (Starts(said, "Initializing I/O... (")) {
    said.remove_prefix(21);
    if (said.ends_with(")")) said.remove_suffix(1);
    out.text = "display service: starting (" + std::string(said) + ")";
  } else {
    out.text = "display service: " + std::string(said);
  }
  return true;
}

}  // namespace

std::string JournalPrefix(JournalPriority priority) {
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

JournalLine EventJournalLine(std::string_view type, std::string_view text,
                             const PendingError& error) {
  JournalLine out;
  if (DisplayServiceLine(type, text, out)) return out;
  // IniTool texts are warnings unless a file is unusable or an error is pending, which makes them
  // errors; the missing-"=" phrase is reworded.
  if (type == "IniTool") {
    constexpr std::string_view kNoEquals = ": Equal sign not found on line ";
    std::string said(text);
    if (const std::size_t at = said.find(kNoEquals); at != std::string::npos)
      said.replace(at, kNoEquals.size(), ": no \"=\" on this line, skipped: ");
    const bool unusable = said.find("none of its values are taken") != std::string::npos;
    return {unusable || error.set ? JournalPriority::kError : JournalPriority::kWarning,
            said + (error.set ? ": " + std::string(error.description) : "")};
  }
  if (type == kProgram && LinkLine(text, error, out)) return out;
  // The program's own type name is left out; any other type leads as "type: ".
  std::string said(type == kProgram ? std::string_view() : type);
  if (!said.empty()) said += ": ";
  // For example type "Load", text " Read ", error step 4 "busy" gives "Load: Read failed (step 4):
  // busy".
  if (error.set) {
    // A routine that failed: its name, the failing step and the reason.
    said += std::string(TrimSpaces(text));
    return {JournalPriority::kError, said + " failed (step " + std::to_string(error.location) +
                                         "): " + std::string(error.description)};
  }
  said += text;
  // The priority comes from the text's words only, never from the type.
  return {FromWords(text), said};
}

JournalLine FileJournalLine(std::string_view source, std::string_view text, int location,
                            std::string_view description) {
  std::string said(source == kProgram ? std::string_view() : source);
  if (!said.empty()) said += ": ";
  said += text;
  // Either a step or a description marks a failure, so a description with step 0 reads "failed
  // (step 0)".
  if (location != 0 || !description.empty()) {
    said += " failed (step " + std::to_string(location) + ")";
    if (!description.empty()) said += ": " + std::string(description);
    return {JournalPriority::kError, said};
  }
  const JournalPriority words = FromWords(text);
  // A file-log line is never information: a line without a warning or error word becomes a
  // warning.
  return {words == JournalPriority::kInfo ? JournalPriority::kWarning : words, said};
}
