#pragma once
// NetworkCallLimit: how many CID.Incoming calls the program takes from the xAP network, and
// the log line about the ones it drops. Any host on the LAN can send such a message, so a
// flood must not become a flood of announcements, history rows and log lines.
//
// A sender is its xAP source (without regard to case) together with the address its datagram
// came from (behind a hub: the hub's). Each sender may make Burst calls at once and then
// PerMinute calls a minute; all senders together AllPerMinute calls a minute (as many at
// once). A setting of 0 takes no calls at all from the network.
//
// Take counts each dropped call by sender (at most kMaxSenders senders by name; more are
// counted in the total). Report gives one line about the drops since the last line, at most
// one line a minute: the number, the sender that dropped most, and the limits with the
// settings that change them; "" when there is nothing to say yet.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/MinuteCount.h"
#include "common/RateLimit.h"

class NetworkCallLimit {
 public:
  static constexpr std::size_t kMaxSenders = 256;

  struct Config {
    int burst = 5;
    int perMinute = 4;
    int allPerMinute = 20;
    bool operator==(const Config&) const = default;
  };

  NetworkCallLimit();
  explicit NetworkCallLimit(Config config);
  // Starts over with these limits; the drops counted so far stay for the next line.
  void Configure(Config config);
  const Config& Current() const { return config_; }

  bool Take(const std::string& source, const std::string& address, std::int64_t nowMs);
  std::string Report(std::int64_t nowMs);
  long Dropped() const { return dropped_.Pending(); }  // since the last line

 private:
  static RateLimits PerSender(const Config& c);
  static RateLimits All(const Config& c);

  Config config_;
  RateLimit limit_;
  std::map<std::string, long> bySender_;
  MinuteCount dropped_;
};
