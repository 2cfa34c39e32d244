// The pauses between attempts to reach something that is away.
#include <gtest/gtest.h>

#include <vector>

#include "common/Backoff.h"

namespace {

std::vector<int> Pauses(Backoff& b, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(b.Next());
  return out;
}

TEST(BackoffTest, DoublesUpToTheLimitAndStartsOverAfterReset) {
  Backoff b(2000, 60000);
  EXPECT_EQ(Pauses(b, 7), (std::vector<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));
  EXPECT_EQ(b.Last(), 60000);
  b.Reset();
  EXPECT_EQ(b.Last(), 2000);
  EXPECT_EQ(Pauses(b, 2), (std::vector<int>{2000, 4000}));
  // A limit below the first pause is the first pause; a huge limit never overflows.
  Backoff flat(500, 100);
  EXPECT_EQ(Pauses(flat, 3), (std::vector<int>{500, 500, 500}));
  Backoff wide(1 << 29, 2147483647);
  EXPECT_EQ(Pauses(wide, 4), (std::vector<int>{1 << 29, 1 << 30, 2147483647, 2147483647}));
}

}  // namespace
