#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/TimeText.h"

// The stamp is the local time of the zone in force, as the C library gives it,
// in a zone far from UTC too.
TEST(TimeText, StampIsTheLocalTimeOfDay) {
  setenv("TZ", "XYZ-5:30", 1);  // five and a half hours east of UTC
  tzset();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const std::string stamp = LocalTimeOfDay();
    if (std::time(nullptr) != before) continue;  // a second boundary in between: try again
    std::tm local{};
    localtime_r(&before, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
    EXPECT_EQ(stamp, expected);
    unsetenv("TZ");
    tzset();
    return;
  }
  FAIL() << "the clock never stood still for one call";
}

// The dated lines of the logs and tables: month/day/year and a 12-hour clock, at the hours
// where a 12-hour clock goes wrong most easily.
TEST(TimeText, GeneralDateTextAroundTheDay) {
  setenv("TZ", "UTC0", 1);
  tzset();
  const struct {
    std::time_t at;
    const char* text;
  } rows[] = {
      {1798761600, "1/1/2027 12:00:00 AM"},    // midnight
      {1798804800, "1/1/2027 12:00:00 PM"},    // noon
      {1798761599, "12/31/2026 11:59:59 PM"},  // the last second of a year
      {1798765509, "1/1/2027 1:05:09 AM"},     // one-digit hour, padded minutes and seconds
  };
  for (const auto& row : rows)
    EXPECT_EQ(GeneralDateText(std::chrono::system_clock::from_time_t(row.at)), row.text);
  unsetenv("TZ");
  tzset();
}

// The broken-down local time matches the C library's field for field, in zones with and
// without daylight saving time, at the switches, around leap days and over a century.
TEST(TimeText, LocalTmIsWhatLocaltimeGives) {
  const char* zones[] = {"UTC0", "XYZ-5:30", "CET-1CEST,M3.5.0,M10.5.0/3",
                         "EST5EDT,M3.2.0,M11.1.0"};
  std::vector<std::time_t> times = {0,          951782400,  1709208000, 1774745999, 1774746000,
                                    1792889999, 1792890000, 1798761599, 1798761600, 4102444800};
  for (std::time_t t = 86399; t < 4102444800; t += 7777777) times.push_back(t);
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    for (std::time_t t : times) {
      std::tm expected{};
      localtime_r(&t, &expected);
      const std::tm got = LocalTm(t);
      SCOPED_TRACE(std::string(zone) + " at " + std::to_string(t));
      EXPECT_EQ(got.tm_year, expected.tm_year);
      EXPECT_EQ(got.tm_mon, expected.tm_mon);
      EXPECT_EQ(got.tm_mday, expected.tm_mday);
      EXPECT_EQ(got.tm_hour, expected.tm_hour);
      EXPECT_EQ(got.tm_min, expected.tm_min);
      EXPECT_EQ(got.tm_sec, expected.tm_sec);
      EXPECT_EQ(got.tm_wday, expected.tm_wday);
      EXPECT_EQ(got.tm_yday, expected.tm_yday);
      EXPECT_EQ(got.tm_isdst, expected.tm_isdst);
      EXPECT_EQ(got.tm_gmtoff, expected.tm_gmtoff);
    }
  }
  unsetenv("TZ");
  tzset();
}

struct IsoCase {
  const char* name;
  std::time_t seconds;
  int offset;
  std::string text;
};
class IsoTimeTest : public ::testing::TestWithParam<IsoCase> {};
TEST_P(IsoTimeTest, WritesTheLocalTimeAndItsOffset) {
  const IsoCase& c = GetParam();
  EXPECT_EQ(IsoTimeAtOffset(std::chrono::system_clock::from_time_t(c.seconds), c.offset), c.text);
}
INSTANTIATE_TEST_SUITE_P(
    Table, IsoTimeTest,
    ::testing::Values(IsoCase{"Epoch", 0, 0, "1970-01-01T00:00:00+00:00"},
                      IsoCase{"SummerEurope", 1714565587, 7200, "2024-05-01T14:13:07+02:00"},
                      IsoCase{"NewYork", 1714565587, -18000, "2024-05-01T07:13:07-05:00"},
                      IsoCase{"HalfHourAhead", 1714565587, 19800, "2024-05-01T17:43:07+05:30"},
                      IsoCase{"HalfHourBehind", 1714565587, -12600, "2024-05-01T08:43:07-03:30"},
                      IsoCase{"NextDay", 1714565587, 45900, "2024-05-02T00:58:07+12:45"},
                      IsoCase{"YearEnd", 1704067199, 0, "2023-12-31T23:59:59+00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeText, LocalIsoTimeUsesTheZoneOfTheProcess) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  const auto t = std::chrono::system_clock::from_time_t(1714565587);
  EXPECT_EQ(LocalIsoTime(t), "2024-05-01T08:13:07-04:00");
  EXPECT_EQ(LocalIsoTime(std::chrono::system_clock::from_time_t(1704067199)),
            "2023-12-31T18:59:59-05:00");
  unsetenv("TZ");
  tzset();
}

TEST(TimeText, UtcWithMillisecondsAndNcidFields) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  const auto t = std::chrono::system_clock::from_time_t(1709164800) + std::chrono::milliseconds(7);
  EXPECT_EQ(UtcIsoMillisText(t), "2024-02-29T00:00:00.007Z");
  EXPECT_EQ(UtcIsoMillisText(std::chrono::system_clock::from_time_t(1709164800) -
                             std::chrono::milliseconds(1)),
            "2024-02-28T23:59:59.999Z");
  EXPECT_EQ(NcidDateText(t), "02282024");
  EXPECT_EQ(NcidTimeText(t), "1900");
  EXPECT_EQ(LocalDateTimeText(t), "2024-02-28 19:00:00");
  EXPECT_EQ(LocalHourMinuteText(t), "19:00");
  EXPECT_EQ(FileStampText(t), "20240228-190000");
  unsetenv("TZ");
  tzset();
}
