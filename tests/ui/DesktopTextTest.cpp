// The words the desktop shows: how a caller was named, the search match, the link
// state and the tray tooltip, the notice of a call.
#include <gtest/gtest.h>

#include "history/CallSearch.h"
#include "ui/DesktopText.h"

namespace {

using namespace std::chrono;

// Checks the text functions the desktop builds its strings from, each against literal expected
// output. One helper fills a CompletedCall with a display name, a formatted and a raw number, a
// caller-ID name and how the name was found, so the search, tooltip and notice tests all share the
// same call. The tooltip test also checks how extra link sources and a call's line are listed
// after the main link. Only mktime ties any of it to the local clock.
CompletedCall Call(const std::string& name, const std::string& display, NamedBy by) {
  CompletedCall c;
  c.name = name;
  c.displayNumber = display;
  c.number = "5559876543";
  c.callerIdName = "SMITH JOHN";
  c.namedBy = by;
  // Local noon, so the time of day does not depend on the zone.
  std::tm noon{};
  // mktime takes years counted from 1900 and months counted from 0; only the 12:05 time of day is
  // checked below.
  noon.tm_year = 126;
  noon.tm_mon = 2;
  noon.tm_mday = 4;
  noon.tm_hour = 12;
  noon.tm_min = 5;
  // tm_isdst -1 lets mktime decide whether daylight time applies, so the wall-clock 12:05 is kept
  // instead of being shifted by an hour.
  noon.tm_isdst = -1;
  c.time = system_clock::from_time_t(std::mktime(&noon));
  return c;
}

TEST(DesktopTextTest, NamedByReadsAsWords) {
  const std::pair<NamedBy, const char*> rows[] = {
      {NamedBy::Phonebook, "Phonebook"},
      {NamedBy::AreaCode, "Area code"},
      {NamedBy::ReverseLookup, "Reverse lookup"},
      {NamedBy::CallerId, "Caller ID"},
      {NamedBy::Withheld, "Withheld"},
  };
  // Each row's enumerator must map to exactly these words, case and spacing included.
  for (const auto& [by, words] : rows) EXPECT_EQ(NamedByWords(by), words);
}

TEST(DesktopTextTest, SearchMatchesNameOrNumberWithoutCase) {
  const CompletedCall c = Call("Ann Baker", "(555)987-6543", NamedBy::Phonebook);
  struct Row {
    const char* name;
    const char* search;
    bool matches;
  };
  const Row rows[] = {
      {"empty", "", true},
      {"name part", "bak", true},
      {"name case", "ANN", true},
      {"caller-id name", "smith", true},
      {"display number", "987-65", true},
      {"raw number", "59876", true},
      {"other name", "carol", false},
      {"other number", "1234", false},
  };
  // The empty search matches anything; the other rows show a case-insensitive substring match over
  // the name, the caller-ID name, the display number and the raw digits, e.g. "59876" occurs only
  // in the raw "5559876543", not in "(555)987-6543".
  for (const Row& row : rows) EXPECT_EQ(CallMatchesSearch(c, row.search), row.matches) << row.name;
}

TEST(DesktopTextTest, TooltipKeepsRingletFirstAndAddsLinkStateAndLastCall) {
  const CompletedCall c = Call("Ann Baker", "(555)987-6543", NamedBy::Phonebook);
  struct Row {
    const char* name;
    LinkState state;
    const CompletedCall* last;
    const char* text;
  };
  const Row rows[] = {
      {"nothing known", {}, nullptr, "Ringlet"},
      {"open", {LinkPhase::Open, {}}, nullptr, "Ringlet\nLink: open"},
      {"closed with reason",
       {LinkPhase::Down, "Port /dev/ttyACM0 Not Connected"},
       nullptr,
       "Ringlet\nLink: closed: Port /dev/ttyACM0 Not Connected"},
      {"closed without reason", {LinkPhase::Down, {}}, nullptr, "Ringlet\nLink: closed"},
      {"reconnecting", {LinkPhase::Trying, {}}, nullptr, "Ringlet\nLink: reconnecting"},
      {"open with a call",
       {LinkPhase::Open, {}},
       &c,
       "Ringlet\nLink: open\nLast call: Ann Baker (555)987-6543 12:05"},
  };
  // A default LinkState yields only "Ringlet"; each phase adds one Link line, a Down reason
  // follows "closed: ", and a last call adds its name, display number and HH:MM.
  for (const Row& row : rows) EXPECT_EQ(TrayStatusText(row.state, row.last), row.text) << row.name;
  // Further sources, one line each, by their line label or else their section; the last
  // call's line.
  CompletedCall onLine = c;
  onLine.line = "work";
  // Source2 is listed by its line label "work", the others by their section name since their label
  // is empty; the device text never appears, and the last call ends with " on " plus its line.
  EXPECT_EQ(TrayStatusText({LinkPhase::Open, {}}, &onLine,
                           {{"Source2", "work", "/dev/ttyUSB1", {LinkPhase::Open, {}}},
                            {"Source3", "", "NCID server h:3333", {LinkPhase::Trying, "refused"}},
                            {"Source4", "", "/dev/ttyUSB4", {LinkPhase::Down, "gone"}}}),
            "Ringlet\nLink: open\nwork: open\nSource3: reconnecting\nSource4: closed: gone\n"
            "Last call: Ann Baker (555)987-6543 12:05 on work");
}

TEST(DesktopTextTest, NoticeTitleIsTheNameAndBodyTheNumberAndHowNamed) {
  const CompletedCall named = Call("Ann Baker", "(555)987-6543", NamedBy::ReverseLookup);
  EXPECT_EQ(NotificationTitle(named), "Ann Baker");
  EXPECT_EQ(NotificationBody(named), "(555)987-6543\nNamed by: Reverse lookup");
  // With an empty name the title falls back to the display number, while the body still starts
  // with the number and the Named by line.
  const CompletedCall nameless = Call("", "(555)987-6543", NamedBy::Withheld);
  EXPECT_EQ(NotificationTitle(nameless), "(555)987-6543");
  EXPECT_EQ(NotificationBody(nameless), "(555)987-6543\nNamed by: Withheld");
}

}  // namespace
