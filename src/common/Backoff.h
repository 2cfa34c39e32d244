#pragma once
// Backoff: the pauses between attempts to reach something that is away (a modem that was
// unplugged, a network box, a server): the first pause, then twice the last after each
// failed attempt, up to a limit. Reset after a success. Pure, no timer of its own.
#include <algorithm>

class Backoff {
 public:
  Backoff(int firstMs, int maxMs) { Set(firstMs, maxMs); }

  // New bounds (a limit below the first pause is the first pause); starts over.
  void Set(int firstMs, int maxMs) {
    first_ = firstMs;
    max_ = std::max(maxMs, firstMs);
    Reset();
  }
  void Reset() { next_ = last_ = first_; }
  // The pause to wait now; the next one doubles, up to the limit.
  int Next() {
    last_ = next_;
    next_ = next_ > max_ / 2 ? max_ : next_ * 2;
    return last_;
  }
  // The pause Next gave last (the first pause before any).
  int Last() const { return last_; }

 private:
  int first_ = 0;
  int max_ = 0;
  int next_ = 0;
  int last_ = 0;
};
