/*
 * Turns time points into the program's date and time texts. LocalTm gets the zone offset and
 * daylight flag from ZoneAt and then works out the calendar date with floor division, so times
 * before 1970 fall on the right day. ZoneAt caches localtime_r's answer for each thread, per
 * minute and per TZ value. Each text function cuts the time point to whole seconds with Seconds
 * and breaks it down either locally through LocalTm or at a fixed offset through TmAtOffset, which
 * shifts the time and calls gmtime_r. The fields are then padded with AppendPadded.
 */
#include "common/TimeText.h"

#include <cstdlib>
#include <string_view>

#include "common/DigitText.h"

namespace {

struct Zone {
  long offset = 0;  // seconds east of UTC
  int isDst = 0;
};

// The zone in force at t, asked of the C library once for each minute it is asked about, and
// again whenever the TZ variable changes.
Zone ZoneAt(std::time_t t) {
  // Each of these is thread_local, so every thread keeps its own cache and no lock is needed.
  thread_local std::time_t cachedMinute = -1;
  thread_local std::string cachedTz;
  thread_local Zone zone;
  const std::time_t minute = t / 60;
  const char* tz = std::getenv("TZ");
  // An unset TZ is compared as a fixed marker, so a change between unset and set also refreshes
  // the cache.
  const std::string_view tzText = tz ? tz : "\x01unset";
  if (minute != cachedMinute || tzText != cachedTz) {
    // localtime_r need not reread TZ by itself, so tzset runs first to pick up a changed zone.
    tzset();
    std::tm local{};
    // If localtime_r fails, the zone from the last answer stays in use.
    if (localtime_r(&t, &local)) zone = Zone{local.tm_gmtoff, local.tm_isdst};
    cachedMinute = minute;
    cachedTz = tzText;
  }
  return zone;
}

long long FloorDiv(long long a, long long b) {
  // Truncating division, less one when the remainder is nonzero and the signs differ: FloorDiv(-1,
  // 86400) is 0 - 1 = -1, so the second before the epoch lands on day -1.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, int m, int d) {
  // Years start in March, so the leap day is the last day of a year. Tracing 1970-01-01: y=1969,
  // era=4, yoe=369, doy=306, doe=135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = FloorDiv(y, 400);
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::tm LocalTm(std::time_t t) {
  const Zone zone = ZoneAt(t);
  const long long local = static_cast<long long>(t) + zone.offset;
  const long long days = FloorDiv(local, 86400);
  const long long second = local - days * 86400;
  // The civil date of a day count (proleptic Gregorian calendar).
  const long long z = days + 719468;
  const long long era = FloorDiv(z, 146097);
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 count as the end of the March-based year, so they belong to the next civil
  // year.
  const long long year = yoe + era * 400 + (month <= 2);
  std::tm tm{};
  tm.tm_sec = static_cast<int>(second % 60);
  tm.tm_min = static_cast<int>(second / 60 % 60);
  tm.tm_hour = static_cast<int>(second / 3600);
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = static_cast<int>(year - 1900);
  const long long weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  // C++ % keeps the sign of the dividend: days -5 gives -1, which becomes 6 (Saturday).
  tm.tm_wday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
  // Day of the year is the distance from this year's January 1 in the same day count.
  tm.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
  tm.tm_isdst = zone.isDst;
  tm.tm_gmtoff = zone.offset;
  return tm;
}

std::string LocalTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long local = static_cast<long long>(now.tv_sec) + ZoneAt(now.tv_sec).offset;
  // Floor division keeps the second of the day in 0..86399 even for local times before the epoch.
  const long long day = local - FloorDiv(local, 86400) * 86400;
  std::string text;
  text.reserve(8);
  AppendPadded(text, day / 3600, 2);
  text += ':';
  AppendPadded(text, day / 60 % 60, 2);
  text += ':';
  AppendPadded(text, day % 60, 2);
  return text;
}

namespace {

std::time_t Seconds(TimePoint when) {
  // floor, not truncation: -0.5 s becomes second -1, which agrees with the millisecond field in
  // UtcIsoMillisText.
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count());
}

void AppendDate(std::string& out, const std::tm& tm, bool dashes) {
  AppendPadded(out, tm.tm_year + 1900, 4);
  if (dashes) out += '-';
  AppendPadded(out, tm.tm_mon + 1, 2);
  if (dashes) out += '-';
  AppendPadded(out, tm.tm_mday, 2);
}

void AppendClock(std::string& out, const std::tm& tm, bool colons) {
  AppendPadded(out, tm.tm_hour, 2);
  if (colons) out += ':';
  AppendPadded(out, tm.tm_min, 2);
  if (colons) out += ':';
  AppendPadded(out, tm.tm_sec, 2);
}

// The broken-down time at offsetSeconds east of UTC.
std::tm TmAtOffset(std::time_t t, long offsetSeconds) {
  // gmtime_r of the shifted time gives the fields at that fixed offset, with no daylight rule
  // applied.
  const std::time_t shifted = t + offsetSeconds;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  return tm;
}

}  // namespace

std::string GeneralDateText(TimePoint when) {
  const std::tm tm = LocalTm(Seconds(when));
  std::string out;
  out.reserve(24);
  AppendPadded(out, tm.tm_mon + 1, 1);
  out += '/';
  AppendPadded(out, tm.tm_mday, 1);
  out += '/';
  AppendPadded(out, tm.tm_year + 1900, 1);
  out += ' ';
  AppendTime12(out, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

std::string LocalDateTimeText(TimePoint when) {
  const std::tm tm = LocalTm(Seconds(when));
  std::string out;
  AppendDate(out, tm, true);
  out += ' ';
  AppendClock(out, tm, true);
  return out;
}

std::string LocalHourMinuteText(TimePoint when) {
  const std::tm tm = LocalTm(Seconds(when));
  std::string out;
  AppendPadded(out, tm.tm_hour, 2);
  out += ':';
  AppendPadded(out, tm.tm_min, 2);
  return out;
}

std::string IsoTimeAtOffset(TimePoint when, int offsetSeconds) {
  const std::tm tm = TmAtOffset(Seconds(when), offsetSeconds);
  std::string out;
  out.reserve(25);
  AppendDate(out, tm, true);
  out += 'T';
  AppendClock(out, tm, true);
  // The offset's size is written in whole minutes and its sign separately: -19800 gives '-' and
  // 330 minutes, so "-05:30". Leftover seconds are dropped.
  const int offsetMinutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  out += offsetSeconds < 0 ? '-' : '+';
  AppendPadded(out, offsetMinutes / 60, 2);
  out += ':';
  AppendPadded(out, offsetMinutes % 60, 2);
  return out;
}

std::string LocalIsoTime(TimePoint when) {
  return IsoTimeAtOffset(when, static_cast<int>(LocalTm(Seconds(when)).tm_gmtoff));
}

std::string UtcIsoMillisText(TimePoint when) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const std::tm tm = TmAtOffset(Seconds(when), 0);
  std::string out;
  out.reserve(24);
  AppendDate(out, tm, true);
  out += 'T';
  AppendClock(out, tm, true);
  out += '.';
  // Before the epoch ms % 1000 is negative: -1 ms becomes 999, paired with floored second -1.
  AppendPadded(out, ((ms % 1000) + 1000) % 1000, 3);
  out += 'Z';
  return out;
}

std::string FileStampText(TimePoint when) {
  const std::tm tm = LocalTm(Seconds(when));
  std::string out;
  AppendDate(out, tm, false);
  out += '-';
  AppendClock(out, tm, false);
  return out;
}

std::string NcidDateText(TimePoint when) {
  const std::tm tm = LocalTm(Seconds(when));
  std::string out;
  AppendPadded(out, tm.tm_mon + 1, 2);
  AppendPadded(out, tm.tm_mday, 2);
  AppendPadded(out, tm.tm_year + 1900, 4);
  return out;
}

std::string NcidTimeText(TimePoint when) {
  const std::tm tm = LocalTm(Seconds(when));
  std::string out;
  AppendPadded(out, tm.tm_hour, 2);
  AppendPadded(out, tm.tm_min, 2);
  return out;
}
