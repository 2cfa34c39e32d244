#pragma once
// NcidProtocol: the text of the NCID client protocol (API 1.0), both ways, as pure functions
// on bytes. Lines end in CR LF; the fields of a call line are separated by "*":
//   CID: *DATE*<mmddyyyy>*TIME*<hhmm>*LINE*<line>*NMBR*<number>*MESG*NONE*NAME*<name>*
// A CIDLOG: line (the call log sent at connection start) has the same fields.
//
// Server side:
//  - CleanField makes any bytes safe as field data: each control character (C0 and DEL,
//    and C1, U+0080-U+009F, whether as UTF-8 or as a byte of 8-bit text; see
//    ControlBytes.h) and each "*" becomes a blank, and the text is cut to kMaxField bytes
//    without splitting a UTF-8 character. Other bytes (8-bit text included) stay.
//  - NcidFieldsOf turns a completed call into cleaned fields: date and time in local time,
//    the number as received and the name as announced, NCID's own words where the line
//    gave none ("NO-NUMBER", "NO NAME", "PRIVATE", "OUT-OF-AREA"; see there); LINE is the
//    call's own line (the first when it rang on several), else lineLabel, else "-".
//  - FormatCallLine builds one "<type>: *DATE*...*" line with its CR LF; it cleans the
//    fields again, so no field can break the line.
//  - ServerGreeting, CallLogSection and kStartupEnd are the lines of the connection start:
//    "200 <server>", "210 API 1.0 Feature Set 1", then the log section, then
//    "300 End of connection startup".
//  - ClassifyClientLine tells what a line from a client asks for (keep-alive, HELLO lines).
//
// Client side:
//  - ParseCidLine reads a server's "CID:" line into number and name (cleaned, blanks around
//    them trimmed); DATE, TIME and every other field are ignored. Any other line (CIDLOG:,
//    CIDINFO:, MSG:, the 2xx/3xx replies, ...) gives nothing. The values are passed on as
//    the server wrote them, so NCID's own words ("NO NAME", "PRIVATE", ...) come through.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/CompletedCall.h"

namespace ncid {

inline constexpr std::size_t kMaxField = 128;
inline constexpr std::string_view kApiLine = "210 API 1.0 Feature Set 1";
inline constexpr std::string_view kStartupEnd = "300 End of connection startup\r\n";
inline constexpr std::string_view kNoNumber = "NO-NUMBER";
inline constexpr std::string_view kNoName = "NO NAME";
inline constexpr std::string_view kPrivate = "PRIVATE";
inline constexpr std::string_view kOutOfArea = "OUT-OF-AREA";

std::string CleanField(std::string_view text);

struct CallFields {
  std::string date;  // mmddyyyy
  std::string time;  // hhmm, 24-hour clock
  std::string line;  // the line label
  std::string number;
  std::string name;
};

// The fields of a call, its time converted to local time. What the line said in place of a
// number or a name is taken from the call's absence fields, or read again from its received
// texts (a call from the history). The number: as received, or "PRIVATE", "OUT-OF-AREA",
// "NO-NUMBER". The name, first match wins:
//  - "OUT-OF-AREA" when the number or the name was out of area;
//  - "PRIVATE" when either was withheld;
//  - "NO NAME" when the announced name is blank, or "Unknown" for want of any name;
//  - otherwise the announced name.
// A blank line label becomes "-".
CallFields NcidFieldsOf(const CompletedCall& call, std::string_view lineLabel);

// "<type>: *DATE*..*TIME*..*LINE*..*NMBR*..*MESG*NONE*NAME*..*\r\n"
std::string FormatCallLine(std::string_view type, const CallFields& fields);

// "200 <server name>\r\n210 API 1.0 Feature Set 1\r\n"
std::string ServerGreeting(std::string_view serverName);

// The call-log part of the connection start. With sendLog false: "251 Call log not sent";
// with no calls: "252 Call log empty"; otherwise one CIDLOG: line per call, in the order
// given, then "250 End of call log". Each with CR LF.
std::string CallLogSection(const std::vector<CompletedCall>& calls, std::string_view lineLabel,
                           bool sendLog);

// What a (cleaned) line from a client means to the server.
enum class ClientLine {
  KeepAlive,   // empty or blank: ignored, never answered
  Hello,       // "HELLO: ..." other than the no_log command (IDENT and the like)
  HelloNoLog,  // "HELLO: CMD: no_log": do not send the call log
  Other,       // anything else: ends the wait for HELLO lines, otherwise ignored
};
ClientLine ClassifyClientLine(std::string_view line);

struct ReceivedCall {
  std::string number;
  std::string name;
  std::string date;  // mmddyyyy, as the server wrote it
  std::string time;  // hhmm
  bool operator==(const ReceivedCall&) const = default;
};

// The number and name (and date and time) of a server's "CID:" line (without its line end);
// nothing for any other line, or for a CID: line without an NMBR field.
std::optional<ReceivedCall> ParseCidLine(std::string_view line);
// The same for a "CIDLOG:" line, a past call of the call log sent at connection start.
std::optional<ReceivedCall> ParseCidLogLine(std::string_view line);
// A call's date and time as one number, yyyymmddhhmm, ordered as time is; nothing when the
// fields are not digits of the right length.
std::optional<long long> CallMinute(const ReceivedCall& call);

}  // namespace ncid
