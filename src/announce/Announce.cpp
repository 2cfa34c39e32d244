/*
 * Turns one call into up to three xAP messages (CID.Incoming, Message.Display and xAP.Voice), each
 * gated by its option and handed to the send callback in that order. The name, number and prefix
 * are cut to their maximum lengths first. The helpers then derive the bare digits and the date and
 * time texts from a broken-down local time.
 */
#include "announce/Announce.h"

#include "common/DigitText.h"
#include "common/XapItems.h"

namespace {
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
}  // namespace

// Strips only '(', ')', '-' and spaces, so "(555) 123-4567" gives "5551234567"; any other
// character passes through.
std::string AnnounceDigits(const std::string& number) {
  std::string out;
  out.reserve(number.size());
  for (char c : number)
    if (c != ')' && c != '(' && c != '-' && c != ' ') out += c;
  return out;
}

std::string AnnounceDateTime(const std::tm& now) {
  std::string out;
  // 14 is the sum of the field widths 4+2+2+2+2+2.
  out.reserve(14);
  AppendPadded(out, now.tm_year + 1900, 4);
  AppendPadded(out, now.tm_mon + 1, 2);
  AppendPadded(out, now.tm_mday, 2);
  AppendPadded(out, now.tm_hour, 2);
  AppendPadded(out, now.tm_min, 2);
  AppendPadded(out, now.tm_sec, 2);
  return out;
}

std::string LongDate(const std::tm& now) {
  std::string out;
  out.reserve(32);
  // The double modulo keeps both indexes in range for out-of-range fields: tm_wday -1 gives (-1 +
  // 7) % 7 = 6, Saturday, and tm_mon 13 gives 1, February.
  out += kDays[(now.tm_wday % 7 + 7) % 7];
  out += ", ";
  out += kMonths[(now.tm_mon % 12 + 12) % 12];
  out += ' ';
  AppendPadded(out, now.tm_mday, 2);
  out += ", ";
  AppendPadded(out, now.tm_year + 1900, 4);
  return out;
}

std::string LongTime(const std::tm& now) {
  std::string out;
  out.reserve(11);
  AppendTime12(out, now.tm_hour, now.tm_min, now.tm_sec);
  return out;
}

void AnnounceCall(const std::string& name, const std::string& rawCallerName,
                  const std::string& rawNumber, const AnnounceOptions& options, bool fromXapFlag,
                  const std::tm& now, const AnnounceSend& send) {
  // Every message must fit one datagram: long texts are cut here, before they are used.
  const std::string callerName = XapCut(rawCallerName, kAnnounceMaxName);
  const std::string number = XapCut(rawNumber, kAnnounceMaxNumber);
  const std::string prefix = XapCut(options.FormatPrefix, kAnnounceMaxName);
  // The digits are taken from the number after it is cut, not from the raw number.
  const std::string digits = AnnounceDigits(number);
  const std::string longTime = LongTime(now);
  // Keyed on the announced name, not the caller-ID name; only the exact text "Unknown" reads as
  // withheld.
  const std::string availability = name == "Unknown" ? "Withheld" : "Available";
  using Item = std::pair<std::string_view, std::string_view>;
  if (options.CIDIncoming && !fromXapFlag) {
    const std::string dateTime = AnnounceDateTime(now);
    const std::string longDate = LongDate(now);
    // The items are views into the local strings above, so those strings must stay alive until
    // send returns, and send must not keep the views.
    const Item items[] = {
        {"Type", "Voice"},          {"DateTime", dateTime},       {"Phone", digits},
        {"RNNumber", availability}, {"Formatted_Date", longDate}, {"Formatted_Time", longTime},
        {"Name", callerName},       {"RNName", availability}};
    send("", "CID.Incoming", "CID.Incoming", items);
  }
  if (options.MessageDisplay) {
    const std::string line1 = digits + "  " + longTime;
    const Item items[] = {{"Duration", "5"}, {"Line1", line1}, {"Line2", callerName}};
    send("", "Message.Display", "Display.Text", items);
  }
  if (options.XapVoice) {
    const std::string say = prefix + " " + callerName;
    const Item items[] = {{"Say", say}};
    send("", "xAP.Voice", "Voice.Speak", items);
  }
}
