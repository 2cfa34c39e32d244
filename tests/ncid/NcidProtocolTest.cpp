// The NCID protocol text without sockets: field cleaning, call lines, the connection start,
// client lines and the reading of a server's CID: line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "ncid/NcidProtocol.h"

namespace {

using namespace std::string_literals;

// A local time zone with summer time, so that the conversion from UTC shows.
class CentralEuropeanTime {
 public:
  // Saves any TZ already set, then installs a POSIX rule: one hour ahead of UTC, and two hours
  // ahead from the last Sunday of March to the last Sunday of October.
  CentralEuropeanTime() {
    if (const char* tz = getenv("TZ")) old_ = tz, hadOld_ = true;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset makes the C library reread TZ; without it, local time conversions could keep the
    // previous zone.
    tzset();
  }
  // Restores the saved zone, or unsets TZ when there was none, so later tests run in the zone they
  // started with.
  ~CentralEuropeanTime() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// timegm reads the fields as UTC, where mktime would apply the test zone. The year counts from
// 1900 and the month from zero, hence the subtractions.
std::chrono::system_clock::time_point Utc(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// Every call gets the same time, so all rows of a table expect the same date and time fields.
CompletedCall Call(std::string number, std::string name, NamedBy by = NamedBy::Phonebook) {
  CompletedCall c;
  c.time = Utc(2026, 7, 4, 22, 30);  // 00:30 on 5 July in Central European summer time
  c.number = std::move(number);
  c.name = std::move(name);
  c.namedBy = by;
  return c;
}

// ---------------------------------------------------------------- field cleaning

TEST(NcidCleanField, ControlBytesAndSeparators) {
  struct Row {
    const char* label;
    std::string in, out;
  };
  // Tab, CR, LF, NUL, ESC, DEL, star and C1 controls each become one space, whether a C1 control
  // appears as a raw byte or as a two-byte UTF-8 sequence. Other 8-bit and UTF-8 text stays as it
  // is. The cut to kMaxField bytes backs off rather than split a character, so kMaxField-1 letters
  // followed by a two-byte character lose the whole character.
  const Row rows[] = {
      {"PlainText", "Joe Smith", "Joe Smith"},
      {"StarIsSeparator", "a*b**", "a b  "},
      {"CrLfAndTab", "a\r\nb\tc", "a  b c"},
      {"NulAndEscape", "a\0b\x1b"s, "a b "},
      {"Delete", "a\x7f", "a "},
      {"EightBitStays", "M\xfcller \xe9\xa0\xff", "M\xfcller \xe9\xa0\xff"},
      {"Utf8Stays", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\x9e \xc2\xa0",
       "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\x9e \xc2\xa0"},
      {"Utf8C1Controls",
       "a\xc2\x80"
       "b\xc2\x85"
       "c\xc2\x9b[2Jd\xc2\x9f",
       "a b c [2Jd "},
      {"RawC1Bytes",
       "a\x80"
       "b\x85"
       "c\x9b[2Jd\x9f\xe9\x80",
       "a b c [2Jd \xe9 "},
      {"CutToLimit", std::string(300, 'x'), std::string(ncid::kMaxField, 'x')},
      {"CutKeepsWholeCharacters", std::string(ncid::kMaxField - 1, 'x') + "\xc3\xbc",
       std::string(ncid::kMaxField - 1, 'x')},
      {"Empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // SCOPED_TRACE names the row in any failure, since all rows share this one EXPECT.
    EXPECT_EQ(ncid::CleanField(row.in), row.out);
  }
}

// ---------------------------------------------------------------- call lines

TEST(NcidCallLine, FieldsOfACall) {
  CentralEuropeanTime tz;
  struct Row {
    const char* label;
    CompletedCall call;
    std::string lineLabel;
    std::string number, name, line;
  };
  // With no number and the caller ID name OUT OF AREA, both fields become OUT-OF-AREA, as the
  // OutOfAreaCallerIdName row shows.
  CompletedCall outByName = Call("", "Unknown", NamedBy::Withheld);
  outByName.callerIdName = "OUT OF AREA";
  // A number without a name: no name, and nothing withheld about it.
  CompletedCall noName = Call("6175550188", "Unknown", NamedBy::CallerId);
  // An unavailable name under CallerId gives NO NAME, while a name found from the area code is
  // kept.
  noName.nameAbsence = Absence::Unavailable;
  CompletedCall byArea = Call("6175550188", "Boston, MA", NamedBy::AreaCode);
  byArea.nameAbsence = Absence::Unavailable;
  CompletedCall ncidPrivate = Call("P", "Unknown", NamedBy::Withheld);
  // The received PRIVATE and the P number both lead to PRIVATE in the number and name fields.
  ncidPrivate.receivedNumber = "PRIVATE";
  ncidPrivate.numberAbsence = ncidPrivate.nameAbsence = Absence::Withheld;
  // The call's own line goes first; of several, the first.
  CompletedCall onLine = Call("1", "A");
  onLine.line = "work";
  CompletedCall onTwo = Call("1", "A");
  onTwo.line = "landline, router";
  CompletedCall received = Call("(555) 123-4567", "Joe Smith");
  received.receivedNumber = "1-555-123-4567";
  // The number as received wins over the stored number, an empty number becomes NO-NUMBER, and a
  // blank name becomes NO NAME. A withheld name becomes PRIVATE. A blank line label becomes "-",
  // and the call's own line replaces the label, with only the first entry of a comma-separated
  // list used.
  const Row rows[] = {
      {"Named", Call("5551234567", "Joe Smith"), "-", "5551234567", "Joe Smith", "-"},
      {"BlankName", Call("5551234567", "  "), "-", "5551234567", "NO NAME", "-"},
      {"NoNumber", Call("", "Joe"), "-", "NO-NUMBER", "Joe", "-"},
      {"NumberAsReceived", received, "-", "1-555-123-4567", "Joe Smith", "-"},
      {"Withheld", Call("5551234567", "Unknown", NamedBy::Withheld), "-", "5551234567", "PRIVATE",
       "-"},
      {"PrivateNumber", Call("P", "Unknown", NamedBy::CallerId), "-", "PRIVATE", "PRIVATE", "-"},
      {"OutOfAreaNumber", Call("O", "Unknown", NamedBy::Withheld), "-", "OUT-OF-AREA",
       "OUT-OF-AREA", "-"},
      {"NumberWithoutName", noName, "-", "6175550188", "NO NAME", "-"},
      {"NumberWithoutNameNamedByAreaCode", byArea, "-", "6175550188", "Boston, MA", "-"},
      {"NcidPrivateNumber", ncidPrivate, "-", "PRIVATE", "PRIVATE", "-"},
      {"OutOfAreaCallerIdName", outByName, "-", "NO-NUMBER", "OUT-OF-AREA", "-"},
      {"LineLabel", Call("1", "A"), "HOME", "1", "A", "HOME"},
      {"BlankLineLabel", Call("1", "A"), " \t", "1", "A", "-"},
      {"CallsOwnLine", onLine, "HOME", "1", "A", "work"},
      {"FirstOfTwoLines", onTwo, "-", "1", "A", "landline"},
      {"HostileBytes", Call("55*5\r\n", "Bob*\r\nCID: *X"), "L*1", "55 5  ", "Bob   CID:  X",
       "L 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ncid::CallFields f = ncid::NcidFieldsOf(row.call, row.lineLabel);
    // Date and time are local: 22:30 UTC in summer time is two hours ahead, so the time field is
    // 0030 and the date moves to the next day. The date is written as month, day and four-digit
    // year.
    EXPECT_EQ(f.date, "07052026");
    EXPECT_EQ(f.time, "0030");
    EXPECT_EQ(f.number, row.number);
    EXPECT_EQ(f.name, row.name);
    EXPECT_EQ(f.line, row.line);
  }
}

TEST(NcidCallLine, WinterTimeAndMorning) {
  CentralEuropeanTime tz;
  CompletedCall c = Call("1", "A");
  c.time = Utc(2026, 1, 2, 8, 5);
  const ncid::CallFields f = ncid::NcidFieldsOf(c, "-");
  EXPECT_EQ(f.date, "01022026");
  // In winter the offset is one hour, so 08:05 UTC becomes 0905, with the leading zero kept.
  EXPECT_EQ(f.time, "0905");
}

TEST(NcidCallLine, ExactLineAndNoFieldBreaksIt) {
  ncid::CallFields f;
  f.date = "07052026";
  f.time = "0030";
  f.line = "-";
  f.number = "5551234567";
  f.name = "Joe Smith";
  // MESG is always NONE, and the given label comes before ": " followed by the star-separated key
  // and value pairs.
  EXPECT_EQ(ncid::FormatCallLine("CID", f),
            "CID: *DATE*07052026*TIME*0030*LINE*-*NMBR*5551234567*MESG*NONE*NAME*Joe Smith*\r\n");
  EXPECT_EQ(
      ncid::FormatCallLine("CIDLOG", f),
      "CIDLOG: *DATE*07052026*TIME*0030*LINE*-*NMBR*5551234567*MESG*NONE*NAME*Joe Smith*\r\n");

  // Uncleaned fields handed in directly are cleaned on the way out.
  f.name = "a*b\r\nc";
  // A lone LF is cleaned to one space, so the NMBR value becomes a single blank rather than an
  // empty field.
  f.number = "\n";
  const std::string line = ncid::FormatCallLine("CID", f);
  EXPECT_EQ(line, "CID: *DATE*07052026*TIME*0030*LINE*-*NMBR* *MESG*NONE*NAME*a b  c*\r\n");
  // The first CR or LF is at size minus two, so the only line break is the final CR LF.
  EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2);
}

// ---------------------------------------------------------------- connection start

TEST(NcidStartup, GreetingAndLogSection) {
  // The zone guard is needed because the call log lines below carry local dates and times.
  CentralEuropeanTime tz;
  EXPECT_EQ(ncid::ServerGreeting("Server: xapvynCID 0.2"),
            "200 Server: xapvynCID 0.2\r\n210 API 1.0 Feature Set 1\r\n");
  // The server name is cleaned too, so CR LF become two spaces and cannot start a second reply
  // line.
  EXPECT_EQ(ncid::ServerGreeting("a\r\nb"), "200 a  b\r\n210 API 1.0 Feature Set 1\r\n");

  const std::vector<CompletedCall> two = {Call("111", "First"), Call("", "")};
  struct Row {
    const char* label;
    std::vector<CompletedCall> calls;
    bool sendLog;
    std::string out;
  };
  // Without the log request, 251 is sent even when there are calls. An empty log gives 252.
  // Otherwise each call gives one CIDLOG line in vector order, followed by 250.
  const Row rows[] = {
      {"TwoCallsOldestFirst", two, true,
       "CIDLOG: *DATE*07052026*TIME*0030*LINE*L1*NMBR*111*MESG*NONE*NAME*First*\r\n"
       "CIDLOG: *DATE*07052026*TIME*0030*LINE*L1*NMBR*NO-NUMBER*MESG*NONE*NAME*NO NAME*\r\n"
       "250 End of call log\r\n"},
      {"Empty", {}, true, "252 Call log empty\r\n"},
      {"NotSent", two, false, "251 Call log not sent\r\n"},
      {"NotSentEmpty", {}, false, "251 Call log not sent\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ncid::CallLogSection(row.calls, "L1", row.sendLog), row.out);
  }
}

TEST(NcidStartup, ClientLines) {
  struct Row {
    const char* label;
    std::string line;
    ncid::ClientLine kind;
  };
  // Only an uppercase HELLO: at the very start counts. The no_log command must be the whole word
  // after CMD:, with blanks around it allowed, and a blank or empty line is a keep-alive.
  const Row rows[] = {
      {"Empty", "", ncid::ClientLine::KeepAlive},
      {"Blanks", "  ", ncid::ClientLine::KeepAlive},
      {"Ident", "HELLO: IDENT: client ncid 1.11", ncid::ClientLine::Hello},
      {"NoLog", "HELLO: CMD: no_log", ncid::ClientLine::HelloNoLog},
      {"NoLogBlanks", "HELLO:  CMD:no_log ", ncid::ClientLine::HelloNoLog},
      {"OtherCommand", "HELLO: CMD: send_log", ncid::ClientLine::Hello},
      {"NoLogNotWhole", "HELLO: CMD: no_logs", ncid::ClientLine::Hello},
      {"LowerCaseHello", "hello: CMD: no_log", ncid::ClientLine::Other},
      {"Message", "MSG: hello all", ncid::ClientLine::Other},
      {"HelloLater", "x HELLO: CMD: no_log", ncid::ClientLine::Other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ncid::ClassifyClientLine(row.line), row.kind);
  }
}

// ---------------------------------------------------------------- reading CID: lines

TEST(NcidParseCidLine, Table) {
  struct Row {
    const char* label;
    std::string line;
    bool call;
    std::string number, name;
  };
  // Only the exact uppercase CID: prefix is read, and it must carry NMBR in a key position, since
  // keys and values alternate and NMBR as a value does not count. NAME is optional, a last value
  // without a closing star is accepted, values are trimmed, and control bytes become spaces.
  const Row rows[] = {
      {"Plain", "CID: *DATE*07052026*TIME*0030*LINE*-*NMBR*5551234567*MESG*NONE*NAME*Joe Smith*",
       true, "5551234567", "Joe Smith"},
      {"NoBlankAfterColon", "CID:*DATE*07052026*TIME*0030*NMBR*1*NAME*A*", true, "1", "A"},
      {"MoreFields",
       "CID: *DATE*07052026*TIME*0030*LINE*POTS*NMBR*2015551234*MESG*NONE*NAME*WIRELESS*"
       "FNMBR*1-201-555-1234*NTYPE*CELL*CTRY*US*LOCA*-*CARI*-*NAME2*x*",
       true, "2015551234", "WIRELESS"},
      {"NcidWordsPassOn", "CID: *NMBR*NO-NUMBER*NAME*NO NAME*", true, "NO-NUMBER", "NO NAME"},
      {"NoName", "CID: *DATE*07052026*NMBR*123*", true, "123", ""},
      {"LastFieldWithoutStar", "CID: *NMBR*123*NAME*Joe", true, "123", "Joe"},
      {"BlanksTrimmed", "CID: *NMBR* 123 *NAME*  Joe  *", true, "123", "Joe"},
      {"ControlBytesCleaned",
       "CID: *NMBR*1\x01\x02"
       "2*NAME*a\rb\x7f"
       "c\x1b*",
       true, "1  2", "a b c"},
      {"EightBitKept", "CID: *NMBR*1*NAME*M\xfcller*", true, "1", "M\xfcller"},
      {"LongNameCut", "CID: *NMBR*1*NAME*" + std::string(500, 'n') + "*", true, "1",
       std::string(ncid::kMaxField, 'n')},
      {"KeyAsValueDoesNotCount", "CID: *NAME*NMBR*X*Y*", false, "", ""},
      {"NoNumberField", "CID: *DATE*07052026*NAME*Joe*", false, "", ""},
      {"CallLog", "CIDLOG: *DATE*07052026*TIME*0030*NMBR*1*NAME*A*", false, "", ""},
      {"RingInfo", "CIDINFO: *LINE*-*RING*1*TIME*0030*", false, "", ""},
      {"Message", "MSG: *NMBR*1*NAME*A*", false, "", ""},
      {"Replies", "300 End of connection startup", false, "", ""},
      {"LowerCase", "cid: *NMBR*1*NAME*A*", false, "", ""},
      {"NoFields", "CID: hello", false, "", ""},
      {"Empty", "", false, "", ""},
      {"JustCid", "CID:", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto got = ncid::ParseCidLine(row.line);
    // ASSERT ends the row on a mismatch before the optional is dereferenced; rows that expect no
    // call skip the field checks.
    ASSERT_EQ(got.has_value(), row.call);
    if (!got) continue;
    EXPECT_EQ(got->number, row.number);
    EXPECT_EQ(got->name, row.name);
  }
}

TEST(NcidParseCidLine, ReadsWhatTheServerWrites) {
  CentralEuropeanTime tz;
  const CompletedCall calls[] = {Call("5551234567", "Joe Smith"), Call("", ""),
                                 Call("O", "x", NamedBy::Withheld),
                                 Call("1*2", "Bob*\r\nCID: *NMBR*666*x")};
  for (const CompletedCall& call : calls) {
    SCOPED_TRACE(call.name);
    const ncid::CallFields f = ncid::NcidFieldsOf(call, "-");
    std::string line = ncid::FormatCallLine("CID", f);
    // The CR LF ending is removed because ParseCidLine takes a line without its line break.
    line.resize(line.size() - 2);  // CR LF
    const auto got = ncid::ParseCidLine(line);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->number, f.number);
    EXPECT_EQ(got->name, f.name);
  }
}

}  // namespace
