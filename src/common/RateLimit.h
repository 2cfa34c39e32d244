#pragma once
// TokenBucket and RateLimit: how often something may happen, with the time given by the
// caller (milliseconds on a steady clock), so that they are pure and tested with made-up times.
//
// A TokenBucket holds at most `burst` tokens and gains `perMinute` tokens a minute (parts of a
// token count); it starts full. Take(now) uses one token when there is a whole one and says
// whether it did. A clock that goes back adds nothing. A burst of 0 never gives a token.
//
// RateLimit keeps one bucket per key and, when asked for, one for all keys together: Take(key,
// now) succeeds only when both have a token, and then uses one of each; a refused take uses
// none. It keeps at most maxKeys buckets: a new key beyond that first makes it forget the keys
// whose buckets are full again (they would behave the same as new ones), else the key used
// longest ago.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

struct RateLimits {
  double burst = 1;      // tokens at most, and at the start
  double perMinute = 1;  // tokens gained a minute
};

class TokenBucket {
 public:
  TokenBucket() = default;
  TokenBucket(RateLimits limits, std::int64_t nowMs)
      : limits_(limits), tokens_(limits.burst), atMs_(nowMs) {}

  bool Take(std::int64_t nowMs);
  // Whether the bucket would be full at nowMs (without changing it).
  bool FullAt(std::int64_t nowMs) const;
  std::int64_t LastMs() const { return atMs_; }

 private:
  void Refill(std::int64_t nowMs);

  RateLimits limits_;
  double tokens_ = 0;
  std::int64_t atMs_ = 0;
};

class RateLimit {
 public:
  explicit RateLimit(RateLimits perKey, std::optional<RateLimits> total = std::nullopt,
                     std::size_t maxKeys = 1024)
      : perKey_(perKey), total_(total), maxKeys_(maxKeys) {}

  bool Take(const std::string& key, std::int64_t nowMs);
  // Starts over with these limits: every bucket full again.
  void Reset(RateLimits perKey, std::optional<RateLimits> total);
  void Reset() { Reset(perKey_, total_); }
  std::size_t Keys() const { return buckets_.size(); }
  const RateLimits& PerKey() const { return perKey_; }
  const std::optional<RateLimits>& Total() const { return total_; }

 private:
  void MakeRoom(std::int64_t nowMs);

  RateLimits perKey_;
  std::optional<RateLimits> total_;
  std::size_t maxKeys_;
  std::optional<TokenBucket> all_;
  std::unordered_map<std::string, TokenBucket> buckets_;
};
