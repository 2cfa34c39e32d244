#pragma once
// CallerIdCall: a call as a source heard it, complete but not yet named. Every source (the
// modem or network box, an NCID server, a call from the xAP network) hands this value on;
// the application names it into a CompletedCall.
#include <chrono>
#include <string>

#include "common/CallerIdWords.h"
#include "common/CompletedCall.h"

struct CallerIdCall {
  std::string number;          // as the parser formatted it; "" when none arrived
  std::string receivedNumber;  // as the caller-ID text carried it, trimmed
  std::string name;            // withheld-name codes already read as "Unknown", other words as ""
  Absence numberAbsence = Absence::None;  // what the line said in place of a number
  Absence nameAbsence = Absence::None;    // ... and of a name
  CallSource source = CallSource::Serial;
  std::string sourceDetail;  // device path, host:port or xAP source address
  // Which configured source heard it: 1 for CIDCommPort, 2 to 8 for [Source2] ...
  // [Source8]; 0 for a call from the xAP network. line is that source's Line= label.
  int sourceNumber = 1;
  std::string line;
  // A call the source learnt of late (from an NCID server's call log after a reconnect):
  // when it was rung; a default time means now.
  bool late = false;
  std::chrono::system_clock::time_point time{};

  // The name was a withheld or out-of-area code.
  bool Withheld() const {
    return nameAbsence == Absence::Withheld || nameAbsence == Absence::OutOfArea;
  }
};

// Reads what the line said in place of a number or a name into the call: a withheld or
// out-of-area name becomes "Unknown"; the other words for no name ("NO NAME", "-") become
// blank, like a name that never arrived. A number given as a word ("PRIVATE",
// "OUT-OF-AREA", "NO-NUMBER") becomes the one-letter code the outputs know, or blank.
// The call's number must hold the number as it goes on (formatted or as received).
inline void ReadCallerIdWords(CallerIdCall& call, const std::string& name,
                              const std::string& receivedNumber) {
  call.nameAbsence = ReadNameWord(name);
  if (call.Withheld())
    call.name = "Unknown";
  else if (call.nameAbsence == Absence::Unavailable)
    call.name.clear();
  else
    call.name = name;
  call.numberAbsence = ReadNumberWord(receivedNumber);
  if (call.numberAbsence != Absence::None &&
      callerid::FoldWord(receivedNumber) != CodeFor(call.numberAbsence))
    call.number = std::string(CodeFor(call.numberAbsence));
}

// A call that arrived complete from elsewhere (an NCID server, another xAP device).
inline CallerIdCall ReadCallerIdCall(const std::string& number, const std::string& name) {
  CallerIdCall call;
  call.number = number;
  call.receivedNumber = number;
  ReadCallerIdWords(call, name, number);
  return call;
}
