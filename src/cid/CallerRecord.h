#pragma once
// CallerRecord: the call being assembled from caller-ID text, private to the parser.
// Number and Name hold what the device reported (the number already in display
// form); the two flags say which of them has arrived for the current call. Both
// are emptied when a call completes. The last announced call is the application's.
#include <string>

#include "common/CallerIdCall.h"

struct CallerRecord {
  std::string Number;
  std::string ReceivedNumber;
  std::string Name;
  bool NameDetected = false;
  bool NumberDetected = false;
};
