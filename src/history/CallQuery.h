#pragma once
// CallQuery: which stored calls a reader wants (plain value, no Qt). The answer is always
// newest first, by time and then by row id, so that (time, id) is a stable cursor: a page
// that ends at call X continues with beforeMs = X's time and beforeId = X's id, and no
// call is skipped or repeated even when several share a millisecond.
#include <cstdint>
#include <optional>
#include <string>

struct CallQuery {
  explicit CallQuery(int newest = 50) : limit(newest) {}

  int limit;                             // at most this many; <= 0 gives nothing
  std::optional<std::int64_t> beforeMs;  // only calls older than this (ms since 1970 UTC)...
  std::optional<std::int64_t> beforeId;  // ...or, with beforeMs, at that time with a smaller id
  std::optional<std::int64_t> sinceMs;   // only calls at this time or later
  std::string search;                    // only the calls it finds (CallMatchesSearch)
};
