// The token buckets that limit calls from the network and display-table changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/RateLimit.h"

namespace {

// Tests RateLimit, whose Take(key, atMs) grants a call while that key's token bucket, and the
// shared bucket if one is given, each hold a token. Each case replays timed steps in order against
// one limiter, because every granted Take spends tokens that later steps would otherwise see.
// Other tests check the bound on tracked keys and that Reset refills buckets under new limits.
struct Step {
  std::int64_t atMs;
  const char* key;
  bool allowed;
};

// The expectations treat the first RateLimits field as the burst and the second as tokens per
// minute. For {3, 4}, one token returns every 60000 / 4 = 15000 ms, so 14999 is refused and 15000
// allowed. From 15000 to 45000 two tokens return.
TEST(RateLimit, BurstThenRate) {
  struct Case {
    const char* name;
    RateLimits perKey;
    std::optional<RateLimits> total;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"burst of three, then one every 15 s",
       {3, 4},
       std::nullopt,
       {{0, "a", true},
        {0, "a", true},
        {0, "a", true},
        {0, "a", false},
        {14999, "a", false},
        {15000, "a", true},
        {15000, "a", false},
        {45000, "a", true},
        {45000, "a", true},
        {45000, "a", false}}},
      {"the bucket holds no more than its burst after a long pause",
       {2, 60},
       std::nullopt,
       {{0, "a", true}, {3600000, "a", true}, {3600000, "a", true}, {3600000, "a", false}}},
      {"each key has its own bucket",
       {1, 1},
       std::nullopt,
       {{0, "a", true}, {0, "a", false}, {0, "b", true}, {0, "b", false}}},
      {"the shared bucket holds back every key",
       {2, 60},
       RateLimits{3, 6},
       {{0, "a", true},
        {0, "b", true},
        {0, "c", true},
        {0, "d", false},
        {9999, "d", false},
        {10000, "d", true},
        {10000, "e", false}}},
      {"a refused key costs the shared bucket nothing",
       {1, 1},
       RateLimits{2, 1},
       {{0, "a", true}, {0, "a", false}, {0, "a", false}, {0, "b", true}, {0, "c", false}}},
      {"a burst of zero never lets anything through",
       {0, 60},
       std::nullopt,
       {{0, "a", false}, {600000, "a", false}}},
      {"a clock that goes back adds nothing",
       {1, 60},
       std::nullopt,
       {{5000, "a", true}, {1000, "a", false}, {5999, "a", false}, {6000, "a", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh limiter per case keeps buckets from leaking between cases.
    RateLimit limit(c.perKey, c.total);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(limit.Take(c.steps[i].key, c.steps[i].atMs), c.steps[i].allowed)
          << "step " << i << " at " << c.steps[i].atMs << " key " << c.steps[i].key;
  }
}

TEST(RateLimit, KeysStayBoundedAndKeysStillLimitedAreKept) {
  RateLimit limit({1, 1}, std::nullopt, 4);
  EXPECT_TRUE(limit.Take("flood", 0));
  // k99 spends its only token at 100 ms. At 200 ms it is still under the 60000 ms refill, so it
  // must survive eviction of older keys.
  for (int i = 0; i < 100; ++i) limit.Take("k" + std::to_string(i), 1 + i);
  EXPECT_LE(limit.Keys(), 4u);
  // A key used lately and still without a token stays limited.
  EXPECT_FALSE(limit.Take("k99", 200));
}

TEST(RateLimit, ResetFillsEveryBucket) {
  RateLimit limit({1, 1}, RateLimits{1, 1});
  EXPECT_TRUE(limit.Take("a", 0));
  EXPECT_FALSE(limit.Take("b", 0));
  // Reset also drops the shared bucket, and "a" gets two tokens at time 0 though it spent one.
  limit.Reset({2, 1}, std::nullopt);
  EXPECT_TRUE(limit.Take("a", 0));
  EXPECT_TRUE(limit.Take("a", 0));
  EXPECT_FALSE(limit.Take("a", 0));
}

}  // namespace
