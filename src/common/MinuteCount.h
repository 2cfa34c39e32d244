#pragma once
// MinuteCount: the count behind a log line about something that may happen very often, so
// that it costs at most one line a minute. Add counts what happened; Take gives the count to
// tell now and starts over, or 0 when there is none or a line went out less than a minute ago.
// The first occurrence after a quiet minute is told at once.
#include <cstdint>

class MinuteCount {
 public:
  static constexpr std::int64_t kMinuteMs = 60000;

  void Add(long n = 1) { count_ += n; }
  long Pending() const { return count_; }
  long Take(std::int64_t nowMs) {
    if (count_ == 0 || (told_ && nowMs - toldMs_ < kMinuteMs)) return 0;
    told_ = true;
    toldMs_ = nowMs;
    const long n = count_;
    count_ = 0;
    return n;
  }
  void Reset() { *this = MinuteCount(); }

 private:
  long count_ = 0;
  bool told_ = false;
  std::int64_t toldMs_ = 0;
};
