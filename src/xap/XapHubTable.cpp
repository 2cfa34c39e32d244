/*
 * Keeps the ports of local xAP applications that sent heartbeats, each with an expiry time. Heard
 * reads port= and interval= from the heartbeat's header block and then adds or refreshes that
 * port. Ports first drops expired entries and returns the rest, so a port stays listed for two
 * intervals after its last heartbeat.
 */
#include "xap/XapHubTable.h"

#include <algorithm>
#include <optional>

#include "common/TextHelpers.h"
#include "xap/XapLeadingBlanks.h"

namespace {

std::string_view Trim(std::string_view s) { return TrimChars(s, " \r"); }

// Accepts 1 to 9 decimal digits after trimming spaces and CR, so the value cannot overflow a long.
// Example: " 3640\r" gives 3640; "-1" and "12a" give nothing.
std::optional<long> Number(std::string_view s) {
  s = Trim(s);
  if (s.empty() || s.size() > 9) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

bool XapHubTable::Heard(std::string_view message, std::int64_t nowMs) {
  message.remove_prefix(LeadingBlanks(message));
  if (!StartsWithNoCase(message, "xap-hbeat")) return false;
  std::optional<long> port, interval;
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t end = message.find('\n', pos);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view line = Trim(message.substr(pos, end - pos));
    pos = end + 1;
    // Reading stops at the first "}", so a port= line in a later block is not used.
    if (line == "}") break;  // the header block ends here
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, eq));
    // A name matches whole without regard to case: the length check plus the prefix comparison.
    if (name.size() == 4 && StartsWithNoCase(name, "port")) port = Number(line.substr(eq + 1));
    if (name.size() == 8 && StartsWithNoCase(name, "interval"))
      interval = Number(line.substr(eq + 1));
  }
  if (!port || *port < 1 || *port > 65535) return false;
  // Example: interval=60 expires at now+120000 ms; a missing or 0 interval counts as 60 s;
  // interval=99999 is capped at 3600 s, which means two hours.
  const long seconds = interval && *interval > 0 ? std::min(*interval, 3600L) : 60;
  const std::int64_t expires = nowMs + 2 * seconds * 1000;
  const auto p = static_cast<std::uint16_t>(*port);
  for (Entry& e : entries_) {
    if (e.port == p) {
      e.expiresMs = expires;
      return true;
    }
  }
  // A full table makes room by dropping the entry that expires soonest.
  if (entries_.size() >= kMaxPorts) {
    auto first =
        std::min_element(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.expiresMs < b.expiresMs; });
    entries_.erase(first);
  }
  entries_.push_back({p, expires});
  return true;
}

std::vector<std::uint16_t> XapHubTable::Ports(std::int64_t nowMs) {
  std::erase_if(entries_, [nowMs](const Entry& e) { return e.expiresMs <= nowMs; });
  std::vector<std::uint16_t> ports;
  ports.reserve(entries_.size());
  for (const Entry& e : entries_) ports.push_back(e.port);
  return ports;
}
