/*
 * Counts the calls taken from the xAP network through one RateLimit, per sender and in total, and
 * keeps per-sender drop counts for the log line. Take builds the sender key and asks the limit. On
 * a refusal it adds to the minute count and to bySender_. Report clears bySender_ after each line
 * it returns.
 */
#include "xap/NetworkCallLimit.h"

#include <algorithm>

namespace {
// Lowercases ASCII letters only: adding 32 maps 'A'..'Z' onto 'a'..'z', and other bytes stay as
// they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}
}  // namespace

RateLimits NetworkCallLimit::PerSender(const Config& c) {
  // Negative settings become 0. The values go in the order burst, then per minute; All passes
  // allPerMinute for both.
  return {static_cast<double>(std::max(c.burst, 0)), static_cast<double>(std::max(c.perMinute, 0))};
}

RateLimits NetworkCallLimit::All(const Config& c) {
  const double all = std::max(c.allPerMinute, 0);
  return {all, all};
}

NetworkCallLimit::NetworkCallLimit() : NetworkCallLimit(Config{}) {}

NetworkCallLimit::NetworkCallLimit(Config config)
    : config_(config), limit_(PerSender(config), All(config), 4 * kMaxSenders) {}

void NetworkCallLimit::Configure(Config config) {
  config_ = config;
  limit_.Reset(PerSender(config), All(config));
}

bool NetworkCallLimit::Take(const std::string& source, const std::string& address,
                            std::int64_t nowMs) {
  const std::string sender = Lower(source) + " at " + (address.empty() ? "?" : address);
  if (limit_.Take(sender, nowMs)) return true;
  dropped_.Add();
  const auto it = bySender_.find(sender);
  if (it != bySender_.end())
    ++it->second;
  else if (bySender_.size() < kMaxSenders)
    bySender_.emplace(sender, 1);
  return false;
}

std::string NetworkCallLimit::Report(std::int64_t nowMs) {
  const long dropped = dropped_.Take(nowMs);
  // When Take reports no drops the result is empty, and bySender_ keeps its counts for a later
  // line.
  if (dropped == 0) return {};
  auto most = bySender_.begin();
  for (auto it = bySender_.begin(); it != bySender_.end(); ++it)
    if (it->second > most->second) most = it;
  std::string line = "Calls from the xAP network dropped: " + std::to_string(dropped);
  if (most != bySender_.end()) {
    // Example: three stored senders give "the rest from 2 other senders"; with the map full, " or
    // more" is added because later senders were not stored.
    const std::size_t others = bySender_.size() - 1;
    line += " (" + std::to_string(most->second) + " from " + most->first;
    if (others > 0)
      line += ", the rest from " + std::to_string(others) +
              (bySender_.size() >= kMaxSenders ? " or more" : "") +
              (others == 1 ? " other sender" : " other senders");
    line += ")";
  }
  line += "; limits: " + std::to_string(config_.burst) + " at once and " +
          std::to_string(config_.perMinute) + " a minute per sender, " +
          std::to_string(config_.allPerMinute) +
          " a minute in all ([NetworkCalls] Burst, PerMinute, AllPerMinute in vynXap.ini)";
  bySender_.clear();
  return line;
}
