// The API's JSON: calls, pages, status, and the "before" values it accepts.
#include <gtest/gtest.h>

#include "common/TimeText.h"
#include "web/WebJson.h"

namespace {

using namespace std::chrono;

// Pins, character by character, the JSON written by CallJson, CallsJson and StatusJson, and which
// "before" texts ParseTimeParam accepts. A call's time goes out both as ISO text in UTC with
// milliseconds and as epoch milliseconds. Every text member is JSON-escaped. A caller ID byte that
// is not UTF-8 is read as Latin-1 and written as UTF-8.
TEST(WebJson, CallEscapesEveryText) {
  CompletedCall c;
  c.time = system_clock::time_point(milliseconds(1783290600123));
  c.number = "5551234567";
  c.displayNumber = "(555)123-4567";
  c.name = "<img src=x onerror=alert(1)>\"\\\n";
  c.callerIdName = "M\xFCller";  // Latin-1 byte
  c.namedBy = NamedBy::Phonebook;
  // The second argument becomes the id.
  const std::string json = web::CallJson(c, 7);
  // Angle brackets in the name pass through unchanged; only the quote, backslash and newline get
  // JSON escapes. \xFC comes out as \xC3\xBC. source defaults to serial with an empty
  // source_detail.
  EXPECT_EQ(
      json,
      "{\"id\":7,\"time\":\"2026-07-05T22:30:00.123Z\",\"ms\":1783290600123,"
      "\"number\":\"5551234567\",\"display_number\":\"(555)123-4567\","
      "\"name\":\"<img src=x onerror=alert(1)>\\\"\\\\\\n\",\"caller_id_name\":\"M\xC3\xBCller\","
      "\"named_by\":\"phonebook\",\"source\":\"serial\",\"source_detail\":\"\"}");
}

// "number" is the number as received; a call that does not know it gives its number.
TEST(WebJson, NumberIsTheNumberAsReceived) {
  struct Row {
    const char* name;
    std::string number, received, want;
  } rows[] = {{"Received", "1555 123 0003", "15551230003", "\"number\":\"15551230003\""},
              {"NotKnown", "1555 123 0003", "", "\"number\":\"1555 123 0003\""}};
  // With receivedNumber empty, number falls back to the call's number; either way display_number
  // follows it directly.
  for (const Row& row : rows) {
    CompletedCall c;
    c.number = row.number;
    c.receivedNumber = row.received;
    c.displayNumber = "(555)123-0003";
    const std::string json = web::CallJson(c, 1);
    EXPECT_NE(json.find(row.want + ",\"display_number\":\"(555)123-0003\""), std::string::npos)
        << row.name << ": " << json;
  }
}

TEST(WebJson, PageSaysWhereTheNextBegins) {
  std::vector<StoredCall> calls(2);
  calls[0].time = system_clock::time_point(milliseconds(2000));
  calls[1].time = system_clock::time_point(milliseconds(1000));
  calls[1].id = 7;
  // The last call in the vector, the oldest on the page, gives next as its epoch milliseconds and
  // nextId as its id, so the following request can ask for calls before it.
  const std::string more = web::CallsJson(calls, true);
  EXPECT_NE(more.find("\"next\":1000,\"nextId\":7}"), std::string::npos) << more;
  // With no further page, or no calls at all, next is null and nextId is left out.
  EXPECT_NE(web::CallsJson(calls, false).find("\"next\":null}"), std::string::npos);
  EXPECT_EQ(web::CallsJson({}, true), "{\"calls\":[],\"next\":null}");
}

TEST(WebJson, StatusLeavesOutWhatIsOff) {
  web::WebStatus s;
  s.linkState = "down";
  s.linkReason = "Port /dev/x Not Connected";
  s.xapPort = 3639;
  s.version = "1.0";
  const std::string json = web::StatusJson(s);
  // With linkOpen left false, open is false; an empty mqtt leaves that member out, and no sources
  // give an empty array.
  EXPECT_EQ(json,
            "{\"link\":{\"open\":false,\"state\":\"down\",\"reason\":\"Port /dev/x Not "
            "Connected\"},\"sources\":[],\"xap\":{\"transport\":\"UDP\",\"port\":3639},"
            "\"displayClients\":0,"
            "\"version\":\"1.0\",\"uptimeSeconds\":0}");
  // Once set, mqtt appears.
  s.mqtt = "connected";
  EXPECT_NE(web::StatusJson(s).find("\"mqtt\":\"connected\""), std::string::npos);
  // Every source with its line and state.
  s.sources = {{"CIDCommPort", "home", "/dev/ttyACM0", {LinkPhase::Open, {}}},
               {"Source2", "", "NCID server h:3333", {LinkPhase::Trying, "refused"}}};
  // Each source lists name, line, target, whether it is open, its phase in lower case and a
  // reason. The Open phase gives true; Trying gives false with its reason.
  EXPECT_NE(web::StatusJson(s).find(
                "\"sources\":[{\"name\":\"CIDCommPort\",\"line\":\"home\",\"target\":"
                "\"/dev/ttyACM0\",\"open\":true,\"state\":\"open\",\"reason\":\"\"},{\"name\":"
                "\"Source2\",\"line\":\"\",\"target\":\"NCID server h:3333\",\"open\":false,"
                "\"state\":\"trying\",\"reason\":\"refused\"}]"),
            std::string::npos)
      << web::StatusJson(s);
}

TEST(WebJson, TimeParamTable) {
  struct Case {
    const char* name;
    const char* text;
    long long ms;  // -1: refused
  };
  // A time is epoch milliseconds or ISO text ending in Z, with a T or a space between date and
  // time and optional milliseconds. Refused are a missing zone, an offset, a negative or
  // overflowing number, month 13, words and empty text.
  const Case cases[] = {
      {"epoch_ms", "1783290600123", 1783290600123},
      {"zero", "0", 0},
      {"iso", "2026-07-05T22:30:00Z", 1783290600000},
      {"iso_ms", "2026-07-05T22:30:00.123Z", 1783290600123},
      {"iso_space", "2026-07-05 22:30:00Z", 1783290600000},
      {"leap_day", "2024-02-29T00:00:00Z", 1709164800000},
      {"no_zone", "2026-07-05T22:30:00", -1},
      {"offset", "2026-07-05T22:30:00+01:00", -1},
      {"negative", "-5", -1},
      {"huge", "99999999999999999999", -1},
      {"month_13", "2026-13-05T22:30:00Z", -1},
      {"words", "yesterday", -1},
      {"empty", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = web::ParseTimeParam(c.text);
    if (c.ms < 0) {
      EXPECT_FALSE(t);
    } else {
      ASSERT_TRUE(t);
      EXPECT_EQ(web::EpochMs(*t), c.ms);
    }
  }
  // Epoch milliseconds given as text come back as the same instant in ISO form, checked on a leap
  // day.
  EXPECT_EQ(UtcIsoMillisText(*web::ParseTimeParam("1709164800000")), "2024-02-29T00:00:00.000Z");
}

}  // namespace
