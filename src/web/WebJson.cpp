/*
 * Builds the JSON texts of the web API: a single call, a page of calls with its continuation
 * fields, and the status. It also parses a "before" parameter into a system_clock time point.
 * DaysFromCivil turns a UTC date into days since the epoch with integer arithmetic only,
 * independent of the local time zone.
 */
#include "web/WebJson.h"

#include <ctime>

#include "common/CallJson.h"
#include "common/JsonText.h"
#include "common/TimeText.h"

namespace web {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so the leap day falls at the end of the year. For 1970-01-01: y 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t EpochMs(Time time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::optional<Time> ParseTimeParam(std::string_view text) {
  // Anything over 30 characters is refused before it is scanned.
  if (text.empty() || text.size() > 30) return std::nullopt;
  bool digitsOnly = true;
  for (char c : text) digitsOnly = digitsOnly && c >= '0' && c <= '9';
  if (digitsOnly) {
    // Fifteen digits stay far below the int64 limit, even after conversion to time units.
    if (text.size() > 15) return std::nullopt;
    std::int64_t ms = 0;
    for (char c : text) ms = ms * 10 + (c - '0');
    return Time(std::chrono::milliseconds(ms));
  }
  // YYYY-MM-DDTHH:MM:SS[.fff]Z
  auto number = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s, ms = 0;
  // The fixed fields need at least 20 characters, and either 'T' or a blank may separate date and
  // time.
  if (text.size() < 20 || !number(0, 4, y) || text[4] != '-' || !number(5, 2, mo) ||
      text[7] != '-' || !number(8, 2, d) || (text[10] != 'T' && text[10] != ' ') ||
      !number(11, 2, h) || text[13] != ':' || !number(14, 2, mi) || text[16] != ':' ||
      !number(17, 2, s))
    return std::nullopt;
  std::size_t at = 19;
  if (text[at] == '.') {
    std::size_t digits = 0;
    int scale = 100;
    // Fraction digits weigh 100, 10 and 1 ms. From the fourth digit on, the scale is 0 and adds
    // nothing, so ".5" gives 500 and ".123456" gives 123.
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      ms += (text[at] - '0') * scale;
      scale /= 10;
    }
    if (digits == 0 || digits > 9) return std::nullopt;
  }
  // The text must end with exactly one 'Z' right after the seconds or the fraction.
  if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
  // Second 60 is accepted for a leap second.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const std::int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  const std::int64_t total = ((days * 24 + h) * 60 + mi) * 60 + s;
  return Time(std::chrono::milliseconds(total * 1000 + ms));
}

std::string CallJson(const CompletedCall& call, std::int64_t id) {
  return JsonDump(CallJsonAfter(
      {{"id", id}, {"time", UtcIsoMillisText(call.time)}, {"ms", EpochMs(call.time)}}, call));
}

std::string CallsJson(const std::vector<StoredCall>& calls, bool more) {
  // "next" starts as null and stays null on the last page.
  Json page = {{"calls", Json::array()}, {"next", nullptr}};
  for (const StoredCall& c : calls)
    page["calls"].push_back(CallJsonAfter(
        {{"id", c.id}, {"time", UtcIsoMillisText(c.time)}, {"ms", EpochMs(c.time)}}, c));
  // The continuation is the last call's time and id; "nextId" is absent when there is no next
  // page.
  if (more && !calls.empty()) {
    page["next"] = EpochMs(calls.back().time);
    page["nextId"] = calls.back().id;
  }
  return JsonDump(page);
}

std::string StatusJson(const WebStatus& s) {
  Json link = {
      {"open", s.linkOpen}, {"state", JsonValue(s.linkState)}, {"reason", JsonValue(s.linkReason)}};
  // "since" and "sinceMs" appear only when a change time is known.
  if (s.linkSince) {
    link["since"] = UtcIsoMillisText(*s.linkSince);
    link["sinceMs"] = EpochMs(*s.linkSince);
  }
  Json status = {{"link", link},
                 {"sources", SourcesJson(s.sources)},
                 {"xap", {{"transport", JsonValue(s.xapTransport)}, {"port", s.xapPort}}},
                 {"displayClients", s.displayClients}};
  // Outputs that are off are left out rather than sent as empty strings.
  if (!s.mqtt.empty()) status["mqtt"] = JsonValue(s.mqtt);
  if (!s.ncid.empty()) status["ncid"] = JsonValue(s.ncid);
  status["version"] = JsonValue(s.version);
  status["uptimeSeconds"] = s.uptimeSeconds;
  return JsonDump(status);
}

}  // namespace web
