/*
 * Keeps recent hearings oldest first. Hear drops those older than kWindow, then searches newest
 * first for a matching number from a source that has not heard it yet.
 */
#include "calls/RepeatedCalls.h"

std::string RepeatedCalls::Digits(std::string_view number) {
  std::string digits;
  for (char c : number)
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  return digits;
}

bool RepeatedCalls::SameNumber(std::string_view a, std::string_view b) {
  const std::string x = Digits(a), y = Digits(b);
  const std::string& shorter = x.size() <= y.size() ? x : y;
  const std::string& longer = x.size() <= y.size() ? y : x;
  // A number shorter than kMinDigits must equal the other one whole. An empty one never matches.
  if (shorter.size() < kMinDigits) return !shorter.empty() && shorter == longer;
  return longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0;
}

std::optional<std::uint64_t> RepeatedCalls::Hear(std::string_view number, int source, Time now,
                                                 std::uint64_t id) {
  while (!heard_.empty() && now - heard_.front().first > kWindow) heard_.pop_front();
  // A source outside 0 to 31 gets no bit, so it is never seen as having rung before.
  const std::uint32_t bit = source >= 0 && source < 32 ? 1u << source : 0u;
  const std::string digits = Digits(number);
  if (digits.empty()) return std::nullopt;
  for (auto it = heard_.rbegin(); it != heard_.rend(); ++it) {
    if (!SameNumber(it->digits, digits)) continue;
    if (it->sources & bit) break;  // this source rang it before: a new call
    it->sources |= bit;
    return it->id;
  }
  heard_.push_back({digits, bit, now, id});
  return std::nullopt;
}
