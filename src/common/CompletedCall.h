#pragma once
// CompletedCall: one call as every output sees it, once it has been named.
// Plain value, no Qt: the xAP announcement, the display datagram, the call history
// and every later output receive the same fields.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/CallerIdWords.h"

// How the announced name was found.
enum class NamedBy { Phonebook, AreaCode, ReverseLookup, CallerId, Withheld };
// Where the call came from.
enum class CallSource { Serial, NetworkBox, Xap, Ncid };

// The number read as a phone number under the home country; all empty when it is none
// (withheld, a short code, text with letters).
struct NumberFacts {
  std::string e164;        // "+442079460018"
  std::string country;     // ISO 3166 code of the number, "GB"
  std::string place;       // the town or country it is from, or its kind ("toll-free")
  std::string numberType;  // "fixed_line", "mobile", "toll_free", ...

  bool operator==(const NumberFacts&) const = default;
};

struct CompletedCall {
  std::chrono::system_clock::time_point time;  // when the call completed
  std::string number;          // the number as the parser formatted it, before any lookup
  std::string receivedNumber;  // the number as the caller-ID text carried it; "" when unknown
  std::string displayNumber;   // the number as announced, e.g. "(555)987-6543"
  std::string callerIdName;    // the name the caller-ID text carried ("Unknown" when withheld)
  std::string name;            // the announced name
  NamedBy namedBy = NamedBy::CallerId;
  CallSource source = CallSource::Serial;
  std::string sourceDetail;  // device path, host:port, or the xAP source address
  // The label of the line it rang on (the source's Line=); a call heard on several lines
  // holds each label once, joined by ", ". Empty when the source has no label.
  std::string line;
  // Learnt of late (rung while a source was away), at its own time.
  bool late = false;
  // What the line said in place of the number or the name (None: it gave one).
  Absence numberAbsence = Absence::None;
  Absence nameAbsence = Absence::None;
  // For a later update (the reverse lookup's answer): the name announced first.
  std::string firstName;
  NumberFacts facts;
};

// A call learnt of so late that it is no news: it is recorded, but not announced as a call
// that rings now (xAP, displays, notifications, NCID's live line, MQTT's live event).
inline constexpr std::chrono::minutes kStaleAfter{2};
inline bool IsStale(const CompletedCall& call, std::chrono::system_clock::time_point now) {
  return call.late && now - call.time > kStaleAfter;
}

// The first label of a call's line (NCID gives one line per call).
inline std::string_view FirstLine(const CompletedCall& call) {
  return std::string_view(call.line).substr(0, call.line.find(", "));
}

// Notes that the call was heard on line too (once; an empty label adds nothing).
inline void AddLine(CompletedCall& call, const std::string& line) {
  if (line.empty()) return;
  std::string_view rest = call.line;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(", ");
    if (rest.substr(0, comma) == line) return;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  call.line += (call.line.empty() ? "" : ", ") + line;
}

// The number as received where it is known, else the parser's form.
inline const std::string& ReceivedNumber(const CompletedCall& call) {
  return call.receivedNumber.empty() ? call.number : call.receivedNumber;
}

// Stable lower-case words for files, JSON and topics.
inline std::string_view NamedByText(NamedBy n) {
  switch (n) {
    case NamedBy::Phonebook:
      return "phonebook";
    case NamedBy::AreaCode:
      return "area_code";
    case NamedBy::ReverseLookup:
      return "reverse_lookup";
    case NamedBy::Withheld:
      return "withheld";
    case NamedBy::CallerId:
      break;
  }
  return "caller_id";
}

inline std::string_view CallSourceText(CallSource s) {
  switch (s) {
    case CallSource::NetworkBox:
      return "network_box";
    case CallSource::Xap:
      return "xap";
    case CallSource::Ncid:
      return "ncid";
    case CallSource::Serial:
      break;
  }
  return "serial";
}

// The inverse of the two above; false for an unknown word.
inline bool ParseNamedBy(std::string_view text, NamedBy& out) {
  for (NamedBy n : {NamedBy::Phonebook, NamedBy::AreaCode, NamedBy::ReverseLookup,
                    NamedBy::CallerId, NamedBy::Withheld})
    if (NamedByText(n) == text) return out = n, true;
  return false;
}

inline bool ParseCallSource(std::string_view text, CallSource& out) {
  for (CallSource s :
       {CallSource::Serial, CallSource::NetworkBox, CallSource::Xap, CallSource::Ncid})
    if (CallSourceText(s) == text) return out = s, true;
  return false;
}
