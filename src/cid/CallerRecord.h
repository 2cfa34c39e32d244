#pragma once
// CallerRecord: the call being assembled from caller-ID text, private to the parser.
// Number and Name hold what the device reported (the number already in display
// form); the two flags say which of them has arrived for the current call. Both
// are emptied when a call completes. The last announced call is the application's.
#include <string>

#include "common/CompletedCall.h"

// A call as the caller-ID text gave it, complete but not yet named.
struct CallerIdCall {
  std::string number;     // as the parser formatted it; "" when none arrived
  std::string receivedNumber;  // as the caller-ID text carried it, trimmed
  std::string name;            // withheld-name codes already read as "Unknown", other words as ""
  bool withheld = false;  // the name was a withheld or out-of-area code
  Absence numberAbsence = Absence::None;  // what the line said in place of a number
  Absence nameAbsence = Absence::None;    // ... and of a name
  CallSource source = CallSource::Serial;
  std::string sourceDetail;  // device path, host:port or xAP source address
};

struct CallerRecord {
  std::string Number;
  std::string ReceivedNumber;
  std::string Name;
  bool NameDetected = false;
  bool NumberDetected = false;
};
