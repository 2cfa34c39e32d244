/*
 * Keeps one Entry per client address in entries_ and derives the time each login answer may go
 * out. Answer raises or clears an address's delay and makes answers to one address follow each
 * other. TakeCounts hands out the failures not yet reported and drops entries that are idle.
 * MakeRoom keeps the map below maxAddresses before a new address is added.
 */
#include "web/LoginThrottle.h"

#include <algorithm>

namespace web {

LoginThrottle::Clock::time_point LoginThrottle::Answer(const std::string& address, bool matched,
                                                       Clock::time_point now) {
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    // An address with no entry and a right password is answered at once, and no entry is created
    // for it.
    if (matched) return now;
    MakeRoom(now);
    it = entries_.emplace(address, Entry{}).first;
  }
  Entry& e = it->second;
  // A failure older than forgetAfter no longer counts toward the delay.
  if (e.failures > 0 && now - e.lastFailure >= policy_.forgetAfter) e.failures = 0;
  // The answer cannot go out before the previous one to this address, so parallel connections
  // still wait their turn.
  const Clock::time_point start = std::max(now, e.notBefore);
  if (matched) {
    e.failures = 0;
    // The entry stays while it has failures to report or an answer still pending.
    if (e.unreported == 0 && e.notBefore <= now) entries_.erase(it);
    return start;
  }
  ++e.failures;
  ++e.unreported;
  e.lastFailure = now;
  Ms delay = policy_.firstDelay;
  // With firstDelay 500 ms and a third failure in a row, the delay doubles twice: 500, 1000, 2000
  // ms. It stops doubling once it reaches maxDelay.
  for (int i = 1; i < e.failures && delay < policy_.maxDelay; ++i) delay *= 2;
  e.notBefore = start + std::min(delay, policy_.maxDelay);
  return e.notBefore;
}

std::vector<LoginThrottle::Count> LoginThrottle::TakeCounts(Clock::time_point now) {
  std::vector<Count> counts;
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = it->second;
    if (e.unreported > 0) counts.push_back({it->first, e.unreported});
    e.unreported = 0;
    // Pruning happens after reporting, so no count is lost.
    if (now - e.lastFailure >= policy_.forgetAfter && e.notBefore <= now)
      it = entries_.erase(it);
    else
      ++it;
  }
  return counts;
}

void LoginThrottle::MakeRoom(Clock::time_point now) {
  if (entries_.size() < policy_.maxAddresses) return;
  // Entries with nothing to report and nothing pending go first.
  std::erase_if(entries_, [&](const auto& entry) {
    return entry.second.unreported == 0 && now - entry.second.lastFailure >= policy_.forgetAfter &&
           entry.second.notBefore <= now;
  });
  // Then the entries whose last failure is oldest are evicted until there is room for the new one.
  while (entries_.size() >= policy_.maxAddresses) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
      return a.second.lastFailure < b.second.lastFailure;
    });
    entries_.erase(oldest);
  }
}

}  // namespace web
