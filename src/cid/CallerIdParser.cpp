/*
 * Collects a call's name and number from modem lines or network-box frames into record_. When both
 * halves are present, or the completion timer fires, ProcessModemInput builds a CallerIdCall,
 * hands it to link_.CallReady and clears the record. Timers, traffic annotation and failure
 * logging go through optional hooks in link_, each skipped when unset. Every routine catches all
 * exceptions and reports them through Fail, with the step reached.
 */
#include "cid/CallerIdParser.h"

#include <exception>
#include <string_view>

#include "cid/CidText.h"
#include "lookup/NumberFormat.h"

namespace {

constexpr std::string_view kNetName = "...NAME";
constexpr std::string_view kNetNumber = "...NMBR";
// The number a frame's call carries while its number field lacks a closing period.
constexpr std::string_view kNoNumber = "(000)000-0000";

}  // namespace

// Only the first of name prefix, number prefix and RING found in the line acts, in that order.
void CallerIdParser::DoModem(const std::string& line) {
  int step = 0;
  try {
    step = 1;
    const std::size_t namePos = cid::FindNoCase(line, settings_.CIDNamePrefix);
    if (namePos != std::string::npos) {
      record_.Name =
          cid::Trim(std::string_view(line).substr(namePos + settings_.CIDNamePrefix.size()));
      record_.NameDetected = true;
      AppendCommData(" ... Name=" + record_.Name + " ... ");
      // Whichever half arrives second completes the call. The first starts the completion timer,
      // so a call whose other half never comes still goes out.
      if (record_.NumberDetected)
        ProcessModemInput();
      else
        StartCompletionTimer();
      return;
    }
    step = 2;
    const std::size_t numberPos = cid::FindNoCase(line, settings_.CIDNumberPrefix);
    if (numberPos != std::string::npos) {
      const std::string raw =
          cid::Trim(std::string_view(line).substr(numberPos + settings_.CIDNumberPrefix.size()));
      // The number is formatted with StripPrefix; the untouched text is kept in ReceivedNumber for
      // ReadCallerIdWords.
      record_.Number = FormatPhoneNumber(raw, settings_.StripPrefix);
      record_.ReceivedNumber = raw;
      record_.NumberDetected = true;
      AppendCommData(" ... Number=" + record_.Number + " ... ");
      if (record_.NameDetected)
        ProcessModemInput();
      else
        StartCompletionTimer();
      return;
    }
    step = 3;
    if (cid::FindNoCase(line, "RING") != std::string::npos) {
      // A ring ends an unfinished call: its number or name must not reach the next one.
      record_.Name.clear();
      record_.Number.clear();
      record_.ReceivedNumber.clear();
      record_.NameDetected = false;
      record_.NumberDetected = false;
      StopCompletionTimer();
    }
  } catch (const std::exception& e) {
    Fail("DoModem ", step, e.what());
  } catch (...) {
    Fail("DoModem ", step, "unknown error");
  }
}

// Unlike DoModem, one frame may hold both fields and both are checked. With a name and a closed
// number in one frame, the name starts the timer and the number then completes the call.
void CallerIdParser::DoModemNetCallerID(const std::string& frame) {
  int step = 0;
  try {
    step = 1;
    const std::size_t p = cid::FindNoCase(frame, kNetName);
    if (p != std::string::npos) {
      record_.Name = cid::Trim(std::string_view(frame).substr(p + kNetName.size()));
      record_.NameDetected = true;
      if (record_.NumberDetected)
        ProcessModemInput();
      else
        StartCompletionTimer();
    }
    step = 2;
    const std::size_t q = cid::FindNoCase(frame, kNetNumber);
    if (q != std::string::npos) {
      // These are set before the closing period is looked for. A number field without a '.' leaves
      // kNoNumber and an empty ReceivedNumber, and NumberDetected is not changed.
      record_.Number = std::string(kNoNumber);
      record_.ReceivedNumber.clear();
      const std::size_t from = q + kNetNumber.size();
      const std::size_t e = frame.find('.', from);
      if (e != std::string::npos) {
        record_.ReceivedNumber = cid::Trim(std::string_view(frame).substr(from, e - from));
        record_.Number = FormatPhoneNumber(record_.ReceivedNumber, settings_.StripPrefix);
        record_.NumberDetected = true;
        if (record_.NameDetected)
          ProcessModemInput();
        else
          StartCompletionTimer();
      }
    }
  } catch (const std::exception& e) {
    Fail("DoModemNetCallerID ", step, e.what());
  } catch (...) {
    Fail("DoModemNetCallerID ", step, "unknown error");
  }
}

void CallerIdParser::ProcessModemInput() {
  int step = 0;
  try {
    step = 1;
    AppendCommData(" ... CID Detected ... ");
    step = 2;
    // Stopping the timer first keeps it from firing again for a call already passed on.
    StopCompletionTimer();
    step = 3;
    CallerIdCall call;
    call.number = record_.Number;
    call.receivedNumber = record_.ReceivedNumber;
    ReadCallerIdWords(call, record_.Name, record_.ReceivedNumber);
    step = 4;
    if (link_.CallReady) link_.CallReady(call);
    step = 7;
    // The record is cleared only after CallReady returns, so the next call starts empty.
    record_.Name.clear();
    record_.Number.clear();
    record_.ReceivedNumber.clear();
    record_.NameDetected = false;
    record_.NumberDetected = false;
  } catch (const std::exception& e) {
    Fail("ProcessModemInput ", step, e.what());
  } catch (...) {
    Fail("ProcessModemInput ", step, "unknown error");
  }
}

// For sources that deliver number and name together: the record and timer are not used. A failing
// annotation is swallowed so the call is still returned.
CallerIdCall CallerIdParser::TakeCall(const std::string& number, const std::string& name) {
  try {
    AppendCommData(" ... CID Detected ... ");
  } catch (...) {
    // The annotation is only for the traffic window; the call goes on.
  }
  return ReadCallerIdCall(number, name);
}

// Both halves are marked detected with an empty name, so the simulated call goes out at once.
void CallerIdParser::SimulateCall(const std::string& number) {
  record_.Name.clear();
  record_.Number = number;
  record_.ReceivedNumber = number;
  record_.NameDetected = true;
  record_.NumberDetected = true;
  ProcessModemInput();
}

void CallerIdParser::CompletionTimerExpired() {
  // Forcing both flags sends whatever half arrived; the missing one stays empty.
  record_.NameDetected = true;
  record_.NumberDetected = true;
  StopCompletionTimer();
  ProcessModemInput();
}

void CallerIdParser::StartCompletionTimer() {
  if (link_.StartCompletionTimer) link_.StartCompletionTimer();
}

void CallerIdParser::StopCompletionTimer() {
  if (link_.StopCompletionTimer) link_.StopCompletionTimer();
}

void CallerIdParser::AppendCommData(const std::string& text) {
  if (link_.AppendCommData) link_.AppendCommData(text);
}

void CallerIdParser::Fail(const char* routine, int location, const std::string& description) {
  // A failing log hook must not turn a handled failure into an escaping one.
  try {
    if (link_.LogFailure) link_.LogFailure(routine, location, description);
  } catch (...) {
  }
}
