#pragma once
// JournalText: an event-log entry as one line for the journal (pure, no Qt). The event log
// keeps its own texts for the xAP network; standard error of a headless run gets the same
// news in plain words, with the journald priority it deserves.
//
//  - EventJournalLine(type, text, error): an entry of LogEvent. error is the pending error
//    that LogEvent appends (location 0 and no description when none). The program's own
//    type ("xapvynCID") is left out, since the journal names the program; other types stay
//    in front as "type: text". A pending error makes the line an error.
//  - FileJournalLine(source, text, location, description): an entry of the file log.
// The caller-ID link's, the display service's and the settings reader's fixed texts are
// told in plain words; every other text is kept as it is, its priority read from its words.
#include <string>
#include <string_view>

enum class JournalPriority { kError = 3, kWarning = 4, kInfo = 6 };

struct JournalLine {
  JournalPriority priority = JournalPriority::kInfo;
  std::string text;
};

struct PendingError {
  bool set = false;
  int location = 0;
  std::string_view description;
};

JournalLine EventJournalLine(std::string_view type, std::string_view text,
                             const PendingError& error);
JournalLine FileJournalLine(std::string_view source, std::string_view text, int location,
                            std::string_view description);
// "<3>", "<4>" or "<6>".
std::string JournalPrefix(JournalPriority priority);
