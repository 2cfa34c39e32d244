// Wrong passwords: when each answer goes out, per address, and the counts for the log.
#include <gtest/gtest.h>

#include "web/LoginThrottle.h"

namespace {

using web::LoginThrottle;
using Ms = std::chrono::milliseconds;

// Drives LoginThrottle with a small policy and fixed time points from a zero epoch. The policy
// sets a first delay of 100 ms, a cap of 1000 ms, forgetting after 60 s of quiet, and at most
// three addresses. The tests check when each login answer falls due, the per-address failure
// counts TakeCounts hands out and clears, and which addresses are kept when more arrive than fit.
LoginThrottle::Policy Policy() {
  LoginThrottle::Policy p;
  p.firstDelay = Ms(100);
  p.maxDelay = Ms(1000);
  p.forgetAfter = Ms(60000);
  p.maxAddresses = 3;
  return p;
}

TEST(LoginThrottle, DelaysGrowPerAddressAndQueueTable) {
  LoginThrottle throttle(Policy());
  const LoginThrottle::Clock::time_point t0{};
  struct Step {
    const char* name;
    const char* address;
    bool matched;
    int atMs;      // when the request came
    int answerMs;  // when it is answered
  };
  // Delays double per wrong guess from one address and queue behind the previous answer. wrong_1
  // at 0 is due at 100, wrong_2 at 100 waits 200 (300), wrong_3 at 100 waits 400 after 300 (700),
  // wrong_4 at 700 waits 800 (1500), and wrong_5 would wait 1600 but is capped to 1000 (2500). A
  // right answer adds no delay yet waits for the queue, then resets. After 67300 ms of quiet the
  // address starts again at 100.
  const Step steps[] = {
      {"right_first", "a", true, 0, 0},
      {"wrong_1", "a", false, 0, 100},
      {"wrong_2_after_answer", "a", false, 100, 300},
      {"wrong_3_at_once_queues", "a", false, 100, 700},
      {"other_address_untouched", "b", true, 100, 100},
      {"wrong_4", "a", false, 700, 1500},
      {"wrong_5_capped", "a", false, 1500, 2500},
      {"right_waits_for_the_queue", "a", true, 1600, 2500},
      {"after_right_starts_afresh", "a", false, 2600, 2700},
      {"forgotten_after_a_quiet_time", "a", false, 70000, 70100},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(throttle.Answer(s.address, s.matched, t0 + Ms(s.atMs)), t0 + Ms(s.answerMs));
  }
}

TEST(LoginThrottle, CountsPerAddressUntilTaken) {
  LoginThrottle throttle(Policy());
  const LoginThrottle::Clock::time_point t0{};
  for (int i = 0; i < 5; ++i) throttle.Answer("10.0.0.1", false, t0);
  throttle.Answer("10.0.0.2", false, t0);
  throttle.Answer("10.0.0.3", true, t0);
  const auto counts = throttle.TakeCounts(t0 + Ms(10));
  // Only addresses that failed are reported; the one that answered right is absent.
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].address, "10.0.0.1");
  EXPECT_EQ(counts[0].failures, 5);
  EXPECT_EQ(counts[1].address, "10.0.0.2");
  EXPECT_EQ(counts[1].failures, 1);
  EXPECT_TRUE(throttle.TakeCounts(t0 + Ms(20)).empty());
  // The delay outlives the report.
  EXPECT_EQ(throttle.Answer("10.0.0.2", false, t0 + Ms(20)), t0 + Ms(300));
}

TEST(LoginThrottle, KeepsABoundedNumberOfAddresses) {
  LoginThrottle throttle(Policy());
  const LoginThrottle::Clock::time_point t0{};
  for (int i = 0; i < 10; ++i) throttle.Answer("a" + std::to_string(i), false, t0 + Ms(i));
  const auto counts = throttle.TakeCounts(t0 + Ms(10));
  // Ten addresses 1 ms apart with room for three: the older ones are dropped, leaving a7, a8 and
  // a9.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0].address, "a7");
  EXPECT_EQ(counts[2].address, "a9");
}

}  // namespace
