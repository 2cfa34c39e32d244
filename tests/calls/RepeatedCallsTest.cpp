// One call heard on several sources: the same number from another source within 10 s.
#include <gtest/gtest.h>

#include "calls/RepeatedCalls.h"

namespace {

using namespace std::chrono_literals;

TEST(RepeatedCalls, NumbersMatchByTheirDigitsWithOrWithoutAPrefix) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    bool same;
  };
  const Row rows[] = {
      {"equal", "5551234567", "5551234567", true},
      {"formatted", "(555)123-4567", "555-123-4567", true},
      {"country prefix", "+49 30 1234567", "030 1234567", true},
      {"long distance 1", "15551234567", "5551234567", true},
      {"different", "5551234567", "5551234568", false},
      {"short equal", "123", "123", true},
      {"short tail", "4567", "5551234567", false},
      {"no digits", "P", "P", false},
      {"empty", "", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(RepeatedCalls::SameNumber(r.a, r.b), r.same);
  }
}

TEST(RepeatedCalls, TheSameNumberFromAnotherSourceWithinTheWindowIsTheFirstCall) {
  RepeatedCalls calls;
  const RepeatedCalls::Time t0{};
  EXPECT_EQ(calls.Hear("5551234567", 1, t0, 1), std::nullopt);
  // The router reports the same ring: the first call again.
  EXPECT_EQ(calls.Hear("+1 555 123 4567", 2, t0 + 3s, 2), std::optional<std::uint64_t>(1));
  // A third source too, within the window of the first hearing.
  EXPECT_EQ(calls.Hear("5551234567", 3, t0 + RepeatedCalls::kWindow, 3),
            std::optional<std::uint64_t>(1));
  // The first source again: the caller rang again, a new call.
  EXPECT_EQ(calls.Hear("5551234567", 1, t0 + 5s, 4), std::nullopt);
  // Another number at once, and withheld callers, are calls of their own.
  EXPECT_EQ(calls.Hear("5559999999", 2, t0 + 5s, 5), std::nullopt);
  EXPECT_EQ(calls.Hear("P", 1, t0 + 5s, 6), std::nullopt);
  EXPECT_EQ(calls.Hear("P", 2, t0 + 5s, 7), std::nullopt);
  // After the window the number is new again on any source.
  EXPECT_EQ(calls.Hear("5559999999", 3, t0 + 5s + RepeatedCalls::kWindow + 1ms, 8), std::nullopt);
}

}  // namespace
