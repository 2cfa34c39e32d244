#pragma once
// TimeText: every date and time text the program writes, in one place.
//
// Local time comes from LocalTm, which asks the C library for the zone's offset once a
// minute instead of on every call (localtime_r checks /etc/localtime and takes a lock each
// time; the time stamp of received text is taken for every line). A change of the zone or of
// daylight saving time shows from the next minute on.
//
//   LocalTm: the broken-down local time of t, as localtime_r gives it (tm_zone left empty).
//   LocalTimeOfDay: now, "hh:mm:ss", for the time stamps of received text.
//   GeneralDateText: "M/d/yyyy h:mm:ss AM", the host log's and change log's form.
//   LocalDateTimeText: "YYYY-MM-DD HH:MM:SS" (call listings, Recent Calls, log stamps).
//   LocalHourMinuteText: "HH:MM" (the tray's last call).
//   IsoTimeAtOffset: "YYYY-MM-DDTHH:MM:SS+hh:mm", the time at the given offset east of UTC.
//   LocalIsoTime: IsoTimeAtOffset at the local zone's offset (JSON listings, MQTT).
//   UtcIsoMillisText: "YYYY-MM-DDTHH:MM:SS.mmmZ" (the web page's JSON).
//   FileStampText: "YYYYMMDD-HHMMSS", local, for names of files moved aside.
//   NcidDateText / NcidTimeText: "MMDDYYYY" and "HHMM", local, NCID's call fields.
#include <chrono>
#include <ctime>
#include <string>

using TimePoint = std::chrono::system_clock::time_point;

std::tm LocalTm(std::time_t t);
std::string LocalTimeOfDay();
std::string GeneralDateText(TimePoint when);
std::string LocalDateTimeText(TimePoint when);
std::string LocalHourMinuteText(TimePoint when);
std::string IsoTimeAtOffset(TimePoint when, int offsetSeconds);
std::string LocalIsoTime(TimePoint when);
std::string UtcIsoMillisText(TimePoint when);
std::string FileStampText(TimePoint when);
std::string NcidDateText(TimePoint when);
std::string NcidTimeText(TimePoint when);
