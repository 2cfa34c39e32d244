#include "ncid/NcidProtocol.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/ControlBytes.h"
#include "common/TextHelpers.h"
#include "common/TimeText.h"

namespace ncid {
namespace {

bool IsBlank(std::string_view s) { return TrimBlanks(s).empty(); }

// NCID's words for what the line said in place of a number or a name.
std::string_view NcidWord(Absence a, std::string_view unavailable) {
  switch (a) {
    case Absence::Withheld:
      return kPrivate;
    case Absence::OutOfArea:
      return kOutOfArea;
    case Absence::Unavailable:
      return unavailable;
    case Absence::None:
      break;
  }
  return {};
}

void AppendField(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += '*';
  out += CleanField(value);
  out += '*';
}

// Date and time from a broken-down local time.
}  // namespace

std::string CleanField(std::string_view text) {
  // A C1 control of two bytes becomes one blank: twice the limit always fills it.
  std::string out = WithC1ControlsBlanked(text.substr(0, 2 * kMaxField));
  BlankControlBytes(out);
  std::replace(out.begin(), out.end(), '*', ' ');
  // Cut to the limit without splitting a UTF-8 character.
  std::size_t keep = 0;
  while (keep < out.size()) {
    const std::size_t n = static_cast<unsigned char>(out[keep]) < 0x80
                              ? 1
                              : std::max<std::size_t>(1, Utf8Length(out, keep));
    if (keep + n > kMaxField) break;
    keep += n;
  }
  out.resize(keep);
  return out;
}

CallFields NcidFieldsOf(const CompletedCall& call, std::string_view lineLabel) {
  CallFields f;
  f.date = NcidDateText(call.time);
  f.time = NcidTimeText(call.time);
  // The call's own line first (the first of several), else the server's label.
  const std::string own = CleanField(FirstLine(call));
  f.line = !IsBlank(own)                    ? own
           : IsBlank(CleanField(lineLabel)) ? std::string("-")
                                            : CleanField(lineLabel);
  // A call from the history carries no absence fields: its received texts are read again
  // ("withheld" as how it was named stands for a withheld name).
  Absence numberAbsence = call.numberAbsence;
  if (numberAbsence == Absence::None) numberAbsence = ReadNumberWord(ReceivedNumber(call));
  Absence nameAbsence = call.nameAbsence;
  if (nameAbsence == Absence::None) {
    nameAbsence = ReadNameWord(call.callerIdName);
    if (nameAbsence != Absence::OutOfArea &&
        (call.namedBy == NamedBy::Withheld || call.callerIdName == "Unknown"))
      nameAbsence = Absence::Withheld;
  }
  f.number = numberAbsence == Absence::None ? CleanField(ReceivedNumber(call))
                                            : std::string(NcidWord(numberAbsence, kNoNumber));
  const bool namedHere = call.namedBy == NamedBy::Phonebook || call.namedBy == NamedBy::AreaCode ||
                         call.namedBy == NamedBy::ReverseLookup;
  const std::string name = CleanField(call.name);
  if (numberAbsence == Absence::OutOfArea || nameAbsence == Absence::OutOfArea)
    f.name = kOutOfArea;
  else if (numberAbsence == Absence::Withheld || nameAbsence == Absence::Withheld)
    f.name = kPrivate;
  else if (IsBlank(name) || (name == "Unknown" && !namedHere))
    f.name = kNoName;
  else
    f.name = name;
  return f;
}

std::string FormatCallLine(std::string_view type, const CallFields& fields) {
  std::string out;
  out.reserve(96 + fields.line.size() + fields.number.size() + fields.name.size());
  out += type;
  out += ": *";
  AppendField(out, "DATE", fields.date);
  AppendField(out, "TIME", fields.time);
  AppendField(out, "LINE", fields.line);
  AppendField(out, "NMBR", fields.number);
  AppendField(out, "MESG", "NONE");
  AppendField(out, "NAME", fields.name);
  out += "\r\n";
  return out;
}

std::string ServerGreeting(std::string_view serverName) {
  std::string out = "200 ";
  out += CleanField(serverName);
  out += "\r\n";
  out += kApiLine;
  out += "\r\n";
  return out;
}

std::string CallLogSection(const std::vector<CompletedCall>& calls, std::string_view lineLabel,
                           bool sendLog) {
  if (!sendLog) return "251 Call log not sent\r\n";
  if (calls.empty()) return "252 Call log empty\r\n";
  std::string out;
  for (const CompletedCall& call : calls)
    out += FormatCallLine("CIDLOG", NcidFieldsOf(call, lineLabel));
  out += "250 End of call log\r\n";
  return out;
}

ClientLine ClassifyClientLine(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty()) return ClientLine::KeepAlive;
  constexpr std::string_view kHello = "HELLO:";
  if (line.substr(0, kHello.size()) != kHello) return ClientLine::Other;
  std::string_view rest = TrimBlanks(line.substr(kHello.size()));
  constexpr std::string_view kCmd = "CMD:";
  if (rest.substr(0, kCmd.size()) == kCmd && TrimBlanks(rest.substr(kCmd.size())) == "no_log")
    return ClientLine::HelloNoLog;
  return ClientLine::Hello;
}

namespace {

// The fields of a "<type>: *KEY*value*..." line; nothing for another type or without NMBR.
std::optional<ReceivedCall> ParseCallLine(std::string_view line, std::string_view type) {
  if (line.substr(0, type.size()) != type) return std::nullopt;
  std::string_view rest = TrimBlanks(line.substr(type.size()));
  if (rest.empty() || rest.front() != '*') return std::nullopt;
  rest.remove_prefix(1);

  // Key and value alternate, each closed by "*".
  std::optional<std::string> number;
  ReceivedCall call;
  for (;;) {
    const std::size_t keyEnd = rest.find('*');
    if (keyEnd == std::string_view::npos) break;
    const std::string_view key = rest.substr(0, keyEnd);
    rest.remove_prefix(keyEnd + 1);
    const std::size_t valueEnd = rest.find('*');
    const std::string value(TrimBlanks(CleanField(rest.substr(0, valueEnd))));
    if (key == "NMBR") number = value;
    if (key == "NAME") call.name = value;
    if (key == "DATE") call.date = value;
    if (key == "TIME") call.time = value;
    if (valueEnd == std::string_view::npos) break;
    rest.remove_prefix(valueEnd + 1);
  }
  if (!number) return std::nullopt;
  call.number = std::move(*number);
  return call;
}

}  // namespace

std::optional<ReceivedCall> ParseCidLine(std::string_view line) {
  return ParseCallLine(line, "CID:");
}

std::optional<ReceivedCall> ParseCidLogLine(std::string_view line) {
  return ParseCallLine(line, "CIDLOG:");
}

std::optional<long long> CallMinute(const ReceivedCall& call) {
  const std::string& d = call.date;
  const std::string& t = call.time;
  if (d.size() != 8 || t.size() != 4) return std::nullopt;
  for (char c : d + t)
    if (c < '0' || c > '9') return std::nullopt;
  // mmddyyyy and hhmm as yyyymmddhhmm: ordered as time is.
  return std::stoll(d.substr(4, 4) + d.substr(0, 4) + t);
}

}  // namespace ncid
