/*
 * Forwards completed and updated calls to AnnounceCall, with the options copied from the settings
 * at each call and the call time turned into local time, and gives up the processor once, right
 * after the first message is sent.
 */
#include "announce/XapAnnouncer.h"

#include <exception>

#include "common/TimeText.h"

void XapAnnouncer::OnCallCompleted(const CompletedCall& call) {
  Send(call.callerIdName, call.name, call.number, call.source == CallSource::Xap, call.time);
}

void XapAnnouncer::OnCallUpdated(const CompletedCall& call) {
  // An update is never treated as coming from xAP, and it is stamped with the current time rather
  // than the call's.
  Send(call.name, call.name, call.displayNumber, false, std::chrono::system_clock::now());
}

void XapAnnouncer::Send(const std::string& name, const std::string& callerName,
                        const std::string& number, bool fromXap,
                        std::chrono::system_clock::time_point when) {
  try {
    const AnnounceOptions o{settings_.CIDIncoming, settings_.MessageDisplay, settings_.XapVoice,
                            settings_.FormatPrefix};
    const std::tm now = LocalTm(std::chrono::system_clock::to_time_t(when));
    bool first = true;
    AnnounceCall(name, callerName, number, o, fromXap, now,
                 [&](const std::string& target, const std::string& msgClass,
                     const std::string& section, XapItemList items) {
                   send_(target, msgClass, section, items);
                   // Only the first message is followed by a yield; if no option is set, nothing
                   // is sent and nothing yields.
                   if (!first) return;
                   first = false;
                   yield_();
                 });
  } catch (const std::exception& e) {
    // Messages sent before the exception stay sent; with no failure hook the error is dropped.
    if (failure_) failure_(e.what());
  } catch (...) {
    if (failure_) failure_("unknown error");
  }
}
