/*
 * Rate-limits by key with one token bucket per key plus an optional shared bucket. Tokens refill
 * in proportion to elapsed time and are capped at the burst size.
 */
#include "common/RateLimit.h"

void TokenBucket::Refill(std::int64_t nowMs) {
  // A clock that stands still or runs backwards adds nothing and does not move atMs_.
  if (nowMs <= atMs_) return;
  // With perMinute 6, 5000 ms elapsed adds 0.5 token.
  tokens_ += static_cast<double>(nowMs - atMs_) * limits_.perMinute / 60000.0;
  if (tokens_ > limits_.burst) tokens_ = limits_.burst;
  atMs_ = nowMs;
}

bool TokenBucket::Take(std::int64_t nowMs) {
  Refill(nowMs);
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

bool TokenBucket::FullAt(std::int64_t nowMs) const {
  const double gained =
      nowMs > atMs_ ? static_cast<double>(nowMs - atMs_) * limits_.perMinute / 60000.0 : 0;
  return tokens_ + gained >= limits_.burst;
}

void RateLimit::Reset(RateLimits perKey, std::optional<RateLimits> total) {
  perKey_ = perKey;
  total_ = total;
  all_.reset();
  buckets_.clear();
}

// Every bucket that would be full now is dropped first. Only if the map is still at maxKeys_ is
// the bucket with the smallest LastMs removed.
void RateLimit::MakeRoom(std::int64_t nowMs) {
  for (auto it = buckets_.begin(); it != buckets_.end();)
    it = it->second.FullAt(nowMs) ? buckets_.erase(it) : std::next(it);
  if (buckets_.size() < maxKeys_ || buckets_.empty()) return;
  auto oldest = buckets_.begin();
  for (auto it = buckets_.begin(); it != buckets_.end(); ++it)
    if (it->second.LastMs() < oldest->second.LastMs()) oldest = it;
  buckets_.erase(oldest);
}

bool RateLimit::Take(const std::string& key, std::int64_t nowMs) {
  if (total_ && !all_) all_.emplace(*total_, nowMs);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= maxKeys_) MakeRoom(nowMs);
    it = buckets_.emplace(key, TokenBucket(perKey_, nowMs)).first;
  }
  // The shared bucket is asked only when the key may go: a refused key costs the others nothing.
  TokenBucket probe = it->second;
  if (!probe.Take(nowMs)) {
    it->second = probe;  // keeps the refill time moving
    return false;
  }
  // A refusal by the shared bucket returns before the probe is stored, so the key's token is not
  // spent.
  if (all_ && !all_->Take(nowMs)) return false;
  it->second = probe;
  return true;
}
