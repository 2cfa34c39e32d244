/*
 * Checks how event log texts become journal lines. EventJournalLine maps a type, a text and a
 * pending error to a priority and a plain-word line. FileJournalLine does the same for file log
 * lines, and JournalPrefix gives the marker put before a line of a given priority.
 */
#include <gtest/gtest.h>

#include "app/JournalText.h"

// Each fixed text of the event log, as the journal gets it.
TEST(JournalText, EventLinesInPlainWords) {
  using P = JournalPriority;
  // One input with the priority and line it must give; error is the pending error passed with it,
  // empty when none.
  struct Row {
    const char* type;
    const char* text;
    PendingError error;
    P priority;
    const char* line;
  };
  // The rows cover texts passed unchanged, port messages rewritten, a pending error folded into
  // the line with its step number, a skipped settings line reworded, and other types that become a
  // prefix.
  const Row rows[] = {
      {"xapvynCID", "Using xAP port 32768", {}, P::kInfo, "Using xAP port 32768"},
      {"xapvynCID",
       "xapvynCID Modem Comm Port /dev/ttyACM0 Opened",
       {},
       P::kInfo,
       "caller-ID link: /dev/ttyACM0 open"},
      {"xapvynCID",
       "NetCallerID OpenCommPort /dev/ttyACM9",
       {true, 1, "No such file"},
       P::kError,
       "caller-ID link: cannot open \"/dev/ttyACM9\": No such file"},
      {"xapvynCID",
       "Error Opening xapvynCID Modem Comm Port number  /dev/ttyACM9",
       {},
       P::kError,
       "caller-ID link: /dev/ttyACM9 is not open"},
      {"xapvynCID",
       "TCP Port Connect Closed",
       {},
       P::kWarning,
       "caller-ID box: the box closed the connection; connecting again"},
      {"xapvynCID",
       "InitIniKeys",
       {true, 2, "Permission denied"},
       P::kError,
       "InitIniKeys failed (step 2): Permission denied"},
      {"xapvynCID OrvoServer Warning",
       "client table full",
       {},
       P::kWarning,
       "display service: client table full"},
      {"IniTool",
       "/h/Config/vynXap.ini:3: Equal sign not found on line x",
       {},
       P::kWarning,
       "/h/Config/vynXap.ini:3: no \"=\" on this line, skipped: x"},
      {"xapvynCID",
       "HeartbeatInterval 5 is outside 10..600; using 10 s",
       {},
       P::kWarning,
       "HeartbeatInterval 5 is outside 10..600; using 10 s"},
      {"xapvynCID",
       "MQTT: cannot read the password file",
       {},
       P::kError,
       "MQTT: cannot read the password file"},
      {"xapvynCID Debug", "raw line", {}, P::kInfo, "xapvynCID Debug: raw line"},
  };
  for (const Row& r : rows) {
    // Names the failing row's text in any failure message.
    SCOPED_TRACE(r.text);
    const JournalLine line = EventJournalLine(r.type, r.text, r.error);
    EXPECT_EQ(line.priority, r.priority);
    EXPECT_EQ(line.text, r.line);
  }
}

TEST(JournalText, FileLogLinesAreWarningsOrErrors) {
  // A nonzero error number gives an error line of the form "<text> failed (step N): <error>";
  // number 0 with no error text gives a warning.
  EXPECT_EQ(FileJournalLine("xapvynCID", "InitXap", 9, "Is a directory").text,
            "InitXap failed (step 9): Is a directory");
  EXPECT_EQ(FileJournalLine("xapvynCID", "InitXap", 9, "x").priority, JournalPriority::kError);
  EXPECT_EQ(FileJournalLine("xapvynCID", "xAP hub port 3639 in use", 0, "").priority,
            JournalPriority::kWarning);
  // "<4>" is the syslog-style warning level put before a journal line.
  EXPECT_EQ(JournalPrefix(JournalPriority::kWarning), "<4>");
}
