// Reading the call history for clients that wait (the web page, the NCID call log): on a
// thread of its own beside the writer, answered from the event loop, paged by a cursor
// that neither skips nor repeats calls sharing a millisecond.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "BigHistory.h"
#include "HistoryRig.h"
#include "history/CallHistory.h"

namespace history_test {
namespace {

// The whole history walked in pages of pageSize through Query, each page continuing after
// the last call of the one before; the names in the order seen.
std::vector<std::string> Walk(CallHistory& history, int pageSize) {
  std::vector<std::string> seen;
  CallQuery query(pageSize);
  QObject context;
  for (int page = 0; page < 100; ++page) {
    std::optional<std::vector<StoredCall>> answer;
    history.Query(query, &context, [&](std::vector<StoredCall> calls, bool ok) {
      EXPECT_TRUE(ok);
      answer = std::move(calls);
    });
    if (!Wait([&] { return answer.has_value(); }) || answer->empty()) break;
    for (const StoredCall& c : *answer) seen.push_back(c.name);
    query.beforeMs = HistoryTime(answer->back().time);
    query.beforeId = answer->back().id;
  }
  return seen;
}

TEST(CallHistoryReading, PagesSeeEveryCallOnceWhenCallsShareAMillisecond) {
  Home h;
  CallHistory history(h.Config(), h.Logger());
  std::vector<std::string> want;  // newest first: by time, then in the order recorded
  for (int burst = 0; burst < 4; ++burst) {
    for (int k = 0; k < 5; ++k) {
      CompletedCall c = Call(burst);
      c.number = "5551" + std::to_string(burst * 10 + k);
      c.name = "Burst " + std::to_string(burst) + " call " + std::to_string(k);
      history.Record(c);
      want.insert(want.begin(), c.name);
    }
  }
  for (int pageSize : {1, 2, 3, 7, 50}) {
    SCOPED_TRACE(pageSize);
    EXPECT_EQ(Walk(history, pageSize), want);
  }
  EXPECT_TRUE(h.log.empty());
}

// A search through 300 000 calls: Query returns at once, the event loop keeps running while
// the reader works (a timer of this thread fires meanwhile), and the answer is right. A
// history destroyed with a query outstanding never answers it.
TEST(CallHistoryReading, QueryOfABigHistoryLeavesTheEventLoopFree) {
  Home h;
  auto history = std::make_unique<CallHistory>(h.Config(), h.Logger());
  const std::int64_t now = HistoryTime(Clock::now());
  ASSERT_TRUE(AddBulkCalls(h.file, 300000, now - 400000000LL));
  QObject context;
  CallQuery search(50);
  search.search = "bulk caller 123456";
  std::optional<std::vector<StoredCall>> found;
  history->Query(search, &context,
                 [&](std::vector<StoredCall> calls, bool) { found = std::move(calls); });
  EXPECT_FALSE(found.has_value()) << "answered before the event loop ran";
  int ticksWhileReading = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!found && history->QueriesWaiting() > 0) ++ticksWhileReading;
  });
  tick.start();
  ASSERT_TRUE(Wait([&] { return found.has_value(); }, 60000));
  EXPECT_GT(ticksWhileReading, 0);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].name, "Bulk caller 123456");

  // The NCID call log's query: the newest calls, a call recorded a moment ago among them.
  CompletedCall fresh = Call(0, Clock::now());
  fresh.name = "Just now";
  history->Record(fresh);
  std::optional<std::vector<StoredCall>> log;
  history->Query(CallQuery(10000), &context,
                 [&](std::vector<StoredCall> calls, bool) { log = std::move(calls); });
  ASSERT_TRUE(Wait([&] { return log.has_value(); }, 60000));
  ASSERT_EQ(log->size(), 10000u);
  EXPECT_EQ(log->front().name, "Just now");
  EXPECT_EQ((*log)[1].name, "Bulk caller 300000");

  bool answered = false;
  history->Query(search, &context, [&](std::vector<StoredCall>, bool) { answered = true; });
  history.reset();
  Pause(50);
  EXPECT_FALSE(answered);
  EXPECT_TRUE(h.log.empty());
}

}  // namespace
}  // namespace history_test
