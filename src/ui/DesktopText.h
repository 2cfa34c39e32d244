#pragma once
// DesktopText: the words the desktop shows about calls and the caller-ID link, apart
// from Qt so they are tested directly.
//  - NamedByWords: how a caller was named, as a reader says it ("Phonebook",
//    "Area code", "Reverse lookup", "Caller ID", "Withheld").
//  - LinkStateText: the caller-ID link as the tray shows it ("open", "closed: <reason>",
//    "reconnecting"); Unknown gives the empty text.
//  - TrayStatusText: "Ringlet" on the first line, then "Link: ..." when the state is
//    known, one "<line>: ..." for each further source (its section name when it has no
//    line label), and "Last call: <name> <number> <HH:MM>" (local time) when there was
//    one, with " on <line>" when the call has a line.
//  - NotificationTitle / NotificationBody: the desktop notice of a call: the announced
//    name (the display number when there is none) and "<number>\nNamed by: <words>".
#include <string>
#include <vector>

#include "common/CompletedCall.h"
#include "common/LinkState.h"
#include "common/SourceStatus.h"

std::string NamedByWords(NamedBy namedBy);
std::string LinkStateText(const LinkState& state);
// The local clock time of a call, "YYYY-MM-DD HH:MM:SS".
std::string CallTimeText(std::chrono::system_clock::time_point time);
std::string TrayStatusText(const LinkState& state, const CompletedCall* lastCall,
                           const std::vector<SourceStatus>& others = {});
std::string NotificationTitle(const CompletedCall& call);
std::string NotificationBody(const CompletedCall& call);
