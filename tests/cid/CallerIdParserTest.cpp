// Caller-ID lines and frames into completed calls.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cid/CallerIdParser.h"

namespace {

// The part of a handed-on call the tests compare; the defaulted == compares name and number
// together.
struct Call {
  std::string name, number;
  bool operator==(const Call&) const = default;
};

class ParserTest : public ::testing::Test {
 protected:
  // Routes every hook into fixture fields, so each test can watch the timer, the traffic text,
  // logged failures and each finished call. When callThrows is set, CallReady fails before
  // anything is recorded.
  void SetUp() override {
    CallerIdParser::LinkHooks link;
    // Starts are counted apart from the running flag because a restart while running leaves
    // completionTimer true; only the count shows that a second partial line restarted it.
    link.StartCompletionTimer = [this] {
      completionTimer = true;
      ++completionTimerStarts;
    };
    link.StopCompletionTimer = [this] { completionTimer = false; };
    link.AppendCommData = [this](const std::string& t) { commData += t; };
    // Each failure is kept as "tag|location|description", for example "ProcessModemInput |4|naming
    // broke".
    link.LogFailure = [this](const std::string& t, int loc, const std::string& d) {
      failures.push_back(t + "|" + std::to_string(loc) + "|" + d);
    };
    link.CallReady = [this](const CallerIdCall& c) {
      if (callThrows) throw std::runtime_error("naming broke");
      calls.push_back({c.name, c.number});
      withheld.push_back(c.Withheld());
      received.push_back(c.receivedNumber);
    };
    parser.SetLinkHooks(link);
  }

  // CompletionTimer fires only if it is running, as the real timer would.
  void ExpireCompletionTimer() {
    if (completionTimer) parser.CompletionTimerExpired();
  }

  // settings is declared before parser because parser is built from it. Tests change settings
  // after construction, as StripPrefixIsPassedToTheFormatting does, and expect the parser to
  // follow.
  Settings settings;
  CallerIdParser parser{settings};
  // A reference into the parser, so each read shows the record as the last call left it.
  const CallerRecord& record = parser.Record();
  bool completionTimer = false;
  int completionTimerStarts = 0;
  bool callThrows = false;
  std::string commData;
  std::vector<std::string> failures;
  std::vector<Call> calls;
  std::vector<bool> withheld;
  std::vector<std::string> received;
};

// DATE and TIME lines leave the record alone. The number waits, and the name completes the call,
// so the closing RING and the timer expiry add nothing. 5551234567 comes out as "(555) 123-4567".
// The traffic notes appear in order: number, name, then detection.
TEST_F(ParserTest, ModemSequenceGivesOneCall) {
  for (const char* line :
       {"RING", "DATE = 0101", "TIME = 1200", "NMBR = 5551234567", "NAME = JOHN DOE", "RING"})
    parser.DoModem(line);
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{"JOHN DOE", "(555) 123-4567"}));
  EXPECT_FALSE(completionTimer);
  EXPECT_EQ(record.Name, "");
  EXPECT_EQ(record.Number, "");
  EXPECT_FALSE(record.NameDetected);
  EXPECT_FALSE(record.NumberDetected);
  EXPECT_EQ(commData,
            " ... Number=(555) 123-4567 ...  ... Name=JOHN DOE ...  ... CID Detected ... ");
  EXPECT_TRUE(failures.empty());
}

// A name alone starts the completion timer and waits; the number that follows completes the call
// at once and stops the timer.
TEST_F(ParserTest, NameFirstCompletesOnTheNumber) {
  parser.DoModem("NAME = JOHN DOE");
  EXPECT_TRUE(completionTimer);
  EXPECT_TRUE(calls.empty());
  parser.DoModem("NMBR = 5551234567");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].number, "(555) 123-4567");
  EXPECT_FALSE(completionTimer);
}

// Beside the formatted number, each call carries the number as the text held it; a ring
// forgets it with the rest of an unfinished call.
TEST_F(ParserTest, CallsCarryTheNumberAsReceived) {
  // Call 1 keeps "1-555-123-4567", trimmed of its trailing space, and call 2 comes from the frame.
  // "5550000001" is forgotten at RING. The lone "NO NUMBER" name then completes on expiry with an
  // empty received number.
  parser.DoModem("NMBR = 1-555-123-4567 ");
  parser.DoModem("NAME = JOHN DOE");
  parser.DoModemNetCallerID("###DATE01011200...NMBR5559876543...NAMEBOX+++");
  parser.DoModem("NMBR = 5550000001");
  parser.DoModem("RING");
  parser.DoModem("NAME = NO NUMBER");
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(received, (std::vector<std::string>{"1-555-123-4567", "5559876543", ""}));
  EXPECT_EQ(calls[1].number, "(555) 987-6543");
}

// With no name coming, the pending number is handed on by the timer expiry, with an empty name.
TEST_F(ParserTest, NumberAloneCompletesWhenTheCompletionTimerExpires) {
  parser.DoModem("NMBR = 5551234567");
  EXPECT_TRUE(completionTimer);
  EXPECT_TRUE(calls.empty());
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{"", "(555) 123-4567"}));
}

// The second number replaces the first and starts the timer again, so the call carries ...4568 and
// starts counts 2.
TEST_F(ParserTest, EachFurtherPartialLineRestartsTheCompletionTimer) {
  parser.DoModem("NMBR = 5551234567");
  parser.DoModem("NMBR = 5551234568");
  EXPECT_EQ(completionTimerStarts, 2);
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].number, "(555) 123-4568");
}

// An unanswered call (one line, then RING) leaves nothing for the next call.
struct RingCase {
  const char* name;
  std::vector<std::string> lines;
  Call expected;
};
// Gives gtest the case name for its failure messages.
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class RingTest : public ParserTest, public ::testing::WithParamInterface<RingCase> {};

// RING drops the line before it. In the first case the number is gone and only the name survives,
// and in the second case the reverse; the timer expiry then hands on the survivor, and the record
// is left empty.
TEST_P(RingTest, RingForgetsTheUnfinishedCall) {
  for (const std::string& line : GetParam().lines) parser.DoModem(line);
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], GetParam().expected);
  EXPECT_EQ(record.Name, "");
  EXPECT_EQ(record.Number, "");
}

// The fourth argument names each instance after its case, such as
// Table/RingTest.NumberThenRingThenNameOnly/0 style suffixes.
INSTANTIATE_TEST_SUITE_P(Table, RingTest,
                         ::testing::Values(RingCase{"NumberThenRingThenNameOnly",
                                                    {"NMBR = 5551234567", "RING", "NAME = JANE"},
                                                    {"JANE", ""}},
                                           RingCase{"NameThenRingThenNumberOnly",
                                                    {"NAME = JANE", "RING", "NMBR = 5551234567"},
                                                    {"", "(555) 123-4567"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// JANE completes call 1 with the number, and the record is then cleared. BOB alone becomes call 2
// on expiry, without JANE's number.
TEST_F(ParserTest, CompletedCallLeavesNothingForTheNextOne) {
  parser.DoModem("NMBR = 5551234567");
  parser.DoModem("NAME = JANE");
  parser.DoModem("NAME = BOB");
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (Call{"BOB", ""}));
}

struct LineCase {
  const char* name;
  std::string line;
  std::string expectName;
  std::string expectNumber;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ModemLineTest : public ParserTest, public ::testing::WithParamInterface<LineCase> {};

// Each Detected flag should be set exactly when its text was stored.
TEST_P(ModemLineTest, FillsTheRecord) {
  const LineCase& c = GetParam();
  parser.DoModem(c.line);
  EXPECT_EQ(record.Name, c.expectName);
  EXPECT_EQ(record.Number, c.expectNumber);
  EXPECT_EQ(record.NameDetected, !c.expectName.empty());
  EXPECT_EQ(record.NumberDetected, !c.expectNumber.empty());
}

// Prefix matching ignores case but needs the spaces around "=", and it may start anywhere in the
// line. Ten digits format as "(201) 555-1234" and seven as "555-1234". The code "O" stays as it
// is. When both prefixes appear, the name wins and keeps everything after "NAME = ".
INSTANTIATE_TEST_SUITE_P(
    Table, ModemLineTest,
    ::testing::Values(LineCase{"DefaultPrefixes", "NAME = JOHN DOE", "JOHN DOE", ""},
                      LineCase{"NameCaseIgnored", "name = Jane", "Jane", ""},
                      LineCase{"NameWithoutSpaceIsNoNameLine", "NAME=Jane", "", ""},
                      LineCase{"NameTrimmed", "NAME =   Jane Doe  ", "Jane Doe", ""},
                      LineCase{"PrefixAnywhere", "xx NMBR = 2015551234", "", "(201) 555-1234"},
                      LineCase{"SevenDigits", "NMBR = 5551234", "", "555-1234"},
                      LineCase{"WithheldNumberCodeUnchanged", "NMBR = O", "", "O"},
                      LineCase{"BothPrefixesCountAsName", "NAME = NMBR = 1", "NMBR = 1", ""},
                      LineCase{"DateLineIgnored", "DATE = 0101", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With StripPrefix, the leading 1 of 12015551234 goes and the ten digits format as usual. Without
// it, the eleven digits come out as "1201 555 1234".
TEST_F(ParserTest, StripPrefixIsPassedToTheFormatting) {
  settings.StripPrefix = true;
  parser.DoModem("NMBR = 12015551234");
  EXPECT_EQ(record.Number, "(201) 555-1234");
  settings.StripPrefix = false;
  parser.DoModem("NMBR = 12015551234");
  EXPECT_EQ(record.Number, "1201 555 1234");
}

// With an empty name prefix, nothing sets the name or starts the timer, not even arbitrary text.
TEST_F(ParserTest, EmptyPrefixMatchesNoLine) {
  settings.CIDNamePrefix = "";
  parser.DoModem("RING");
  parser.DoModem("anything");
  EXPECT_FALSE(record.NameDetected);
  EXPECT_FALSE(completionTimer);
}

struct WithheldCase {
  const char* name;
  std::string received;
  std::string passed;
};
void PrintTo(const WithheldCase& c, std::ostream* os) { *os << c.name; }

class WithheldTest : public ParserTest, public ::testing::WithParamInterface<WithheldCase> {};

// The number arrives first, so the name line completes the call at once. The name either reaches
// CallReady as "Unknown", marking a withheld call, or as empty text.
TEST_P(WithheldTest, NameReachesTheLookupAs) {
  parser.DoModem("NMBR = 5551234567");
  parser.DoModem("NAME = " + GetParam().received);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, GetParam().passed);
  EXPECT_EQ(withheld[0], GetParam().passed == "Unknown");
}

// Matching is by whole word and ignores case: "o" becomes Unknown, but "Otto" stays a name. "NO
// NAME", "-" and blanks mean no name rather than withheld.
INSTANTIATE_TEST_SUITE_P(Table, WithheldTest,
                         ::testing::Values(WithheldCase{"Withheld", "withheld", "Unknown"},
                                           WithheldCase{"O", "o", "Unknown"},
                                           WithheldCase{"P", "P", "Unknown"},
                                           WithheldCase{"OutOfArea", "Out of Area", "Unknown"},
                                           WithheldCase{"Otto", "Otto", "Otto"},
                                           WithheldCase{"Private", "PRIVATE", "Unknown"},
                                           WithheldCase{"Anonymous", "anonymous", "Unknown"},
                                           WithheldCase{"NoName", "NO NAME", ""},
                                           WithheldCase{"Dash", "-", ""},
                                           WithheldCase{"Blank", "  ", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a source says in place of a number or a name is read the same way for every source:
// the words become the codes the outputs know, and the absence fields say what they meant.
TEST_F(ParserTest, WordsInPlaceOfNumberOrNameAreReadOnce) {
  struct Row {
    const char* label;
    std::string number, name;
    std::string passedNumber, passedName;
    Absence numberAbsence, nameAbsence;
  };
  // NCID words become the modem codes: PRIVATE and anonymous become number "P", and OUT-OF-AREA
  // becomes "O". NO-NUMBER and "-" become empty text with Unavailable. The name of each of these
  // becomes Unknown or empty to match. The modem codes P and O keep their own absence kinds for
  // number and name.
  const Row rows[] = {
      {"Ordinary", "6175550188", "Ann", "6175550188", "Ann", Absence::None, Absence::None},
      {"NumberWithoutName", "6175550188", "NO NAME", "6175550188", "", Absence::None,
       Absence::Unavailable},
      {"NcidPrivate", "PRIVATE", "PRIVATE", "P", "Unknown", Absence::Withheld, Absence::Withheld},
      {"NcidOutOfArea", "OUT-OF-AREA", "OUT-OF-AREA", "O", "Unknown", Absence::OutOfArea,
       Absence::OutOfArea},
      {"NcidNoNumber", "NO-NUMBER", "NO NAME", "", "", Absence::Unavailable, Absence::Unavailable},
      {"NcidUnknown", "-", "-", "", "", Absence::Unavailable, Absence::Unavailable},
      {"Anonymous", "anonymous", "Anonymous", "P", "Unknown", Absence::Withheld, Absence::Withheld},
      {"ModemCodes", "P", "O", "P", "Unknown", Absence::Withheld, Absence::OutOfArea},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // TakeCall builds a call straight from the two texts; receivedNumber always repeats the raw
    // number text.
    const CallerIdCall call = parser.TakeCall(row.number, row.name);
    EXPECT_EQ(call.number, row.passedNumber);
    EXPECT_EQ(call.receivedNumber, row.number);
    EXPECT_EQ(call.name, row.passedName);
    EXPECT_EQ(call.numberAbsence, row.numberAbsence);
    EXPECT_EQ(call.nameAbsence, row.nameAbsence);
    EXPECT_EQ(call.Withheld(), row.passedName == "Unknown");
  }
  // A modem call whose name never came: no name, and not withheld.
  std::vector<Absence> absences;
  // These hooks replace the fixture's, so only nameAbsence is collected here.
  CallerIdParser::LinkHooks link;
  link.StartCompletionTimer = [this] { completionTimer = true; };
  link.StopCompletionTimer = [this] { completionTimer = false; };
  link.CallReady = [&](const CallerIdCall& c) { absences.push_back(c.nameAbsence); };
  parser.SetLinkHooks(link);
  // A number whose name never arrived completes on expiry with the name marked Unavailable, not
  // Withheld.
  parser.DoModem("NMBR = 6175550188");
  ExpireCompletionTimer();
  EXPECT_EQ(absences, std::vector<Absence>{Absence::Unavailable});
}

// The failure is logged under ProcessModemInput at location 4. The record is not cleared, so the
// name JOE stays detected. The following RING clears it, and the next pair is handed on normally.
TEST_F(ParserTest, FailingCallHandlerIsLoggedAndLeavesTheRecord) {
  callThrows = true;
  parser.DoModem("NMBR = 5551234567");
  parser.DoModem("NAME = JOE");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(failures, (std::vector<std::string>{"ProcessModemInput |4|naming broke"}));
  EXPECT_TRUE(record.NameDetected);
  EXPECT_EQ(record.Name, "JOE");
  // A later RING and call go on normally.
  callThrows = false;
  parser.DoModem("RING");
  parser.DoModem("NMBR = 5551234567");
  parser.DoModem("NAME = JOE");
  EXPECT_EQ(calls.size(), 1u);
}

// Only a throwing start hook is set; each entry point catches the failure and logs it under its
// own tag at location 1.
TEST_F(ParserTest, FailingTimerHookIsLoggedByDoModem) {
  CallerIdParser::LinkHooks link;
  link.StartCompletionTimer = [] { throw std::runtime_error("no timer"); };
  link.LogFailure = [this](const std::string& t, int loc, const std::string& d) {
    failures.push_back(t + "|" + std::to_string(loc) + "|" + d);
  };
  parser.SetLinkHooks(link);
  parser.DoModem("NAME = JOE");
  parser.DoModemNetCallerID("###DATE...NAMEJOE");
  EXPECT_EQ(failures,
            (std::vector<std::string>{"DoModem |1|no timer", "DoModemNetCallerID |1|no timer"}));
}

// The taken call applies the withheld words ("o" becomes Unknown) without touching the record or
// the running timer. The pending number still completes with the later name.
TEST_F(ParserTest, TakenCallLeavesTheCallBeingAssembledAlone) {
  parser.DoModem("NMBR = 5551234567");
  const CallerIdCall taken = parser.TakeCall("5550000", "o");
  EXPECT_EQ(taken.number, "5550000");
  EXPECT_EQ(taken.name, "Unknown");
  EXPECT_TRUE(taken.Withheld());
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(completionTimer);
  parser.DoModem("NAME = JOE");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{"JOE", "(555) 123-4567"}));
}

// Both fields are closed by "..." or the frame end, so the call completes at once; frames add only
// the detection note to the traffic.
TEST_F(ParserTest, FrameWithNumberAndNameCompletesAtOnce) {
  parser.DoModemNetCallerID("###DATE01011200...NMBR5551234567...NAMEJOE");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{"JOE", "(555) 123-4567"}));
  EXPECT_FALSE(completionTimer);
  // Frames write no annotations of their own.
  EXPECT_EQ(commData, " ... CID Detected ... ");
}

// Keywords match in any case and values are trimmed: " 5551234567 " and "  Joe " give the usual
// call.
TEST_F(ParserTest, FrameSearchIgnoresCase) {
  parser.DoModemNetCallerID("###date0101...nmbr 5551234567 ...name  Joe ");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{"Joe", "(555) 123-4567"}));
}

// A number that runs to the frame end without "..." is not taken: the record keeps its
// "(000)000-0000" placeholder, and no timer or call follows.
TEST_F(ParserTest, FrameNumberWithoutDotIsNotANumber) {
  parser.DoModemNetCallerID("###DATE01011200...NMBR5551234567");
  EXPECT_EQ(record.Number, "(000)000-0000");
  EXPECT_FALSE(record.NumberDetected);
  EXPECT_FALSE(completionTimer);
  EXPECT_TRUE(calls.empty());
}

// The name is found, so the timer starts. The number is not taken, so the call reaches CallReady
// with the placeholder number.
TEST_F(ParserTest, FrameNameWithNumberWithoutDotIsAnnouncedByTheCompletionTimer) {
  parser.DoModemNetCallerID("###DATE01011200...NAMEJOE...NMBR5551234567");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(completionTimer);
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].number, "(000)000-0000");
  // The name runs to the end of the frame.
  EXPECT_EQ(calls[0].name, "JOE...NMBR5551234567");
}

TEST_F(ParserTest, FrameNameAloneWaitsForTheCompletionTimer) {
  parser.DoModemNetCallerID("###DATE01011200...NAMEJOE");
  EXPECT_TRUE(completionTimer);
  ExpireCompletionTimer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{"JOE", ""}));
}

// The parser does not drop repeats; identical pairs give one call each.
TEST_F(ParserTest, RepeatedLinesAnnounceAgain) {
  for (int i = 0; i < 2; ++i) {
    parser.DoModem("NMBR = 5551234567");
    parser.DoModem("NAME = JOE");
  }
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
