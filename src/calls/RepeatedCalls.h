#pragma once
// RepeatedCalls: tells one call heard on several sources from a new call (pure). A landline
// modem and the router, or two NCID servers, report the same ring: the same number from
// another source within kWindow (10 s) of its first hearing is that call again.
//  - Numbers compare by their digits, leading zeros left out, and one may carry a country
//    prefix the other lacks: they match when the shorter (at least kMinDigits digits) ends
//    the longer. "+49 30 1234567" and "030 1234567" match; "5551234567" and "1234567" too.
//  - A call without digits (withheld, out of area, no number) never matches: two withheld
//    callers at once stay two calls.
//  - A source hearing the same number again is a new call (the caller rang again).
// Hear notes each hearing; the caller gives every new call an id and gets it back for a
// repeat. Only the hearings of the last kWindow are kept.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class RepeatedCalls {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kWindow{10};
  static constexpr std::size_t kMinDigits = 6;

  // A repeat: the id of the call first heard; else nullopt, and the call is noted as new
  // under id.
  std::optional<std::uint64_t> Hear(std::string_view number, int source, Time now,
                                    std::uint64_t id);

  static bool SameNumber(std::string_view a, std::string_view b);

 private:
  struct Heard {
    std::string digits;
    std::uint32_t sources = 0;  // one bit per source number
    Time first;
    std::uint64_t id = 0;
  };
  static std::string Digits(std::string_view number);

  std::deque<Heard> heard_;
};
