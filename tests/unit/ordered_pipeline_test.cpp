// The pipeline that the grid and the picture share: every piece made once,
// by its worker, taken once and in order, with no worker further ahead than
// its slots, and a failure, a feed that ends or a stop ending it one way.
#include "ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
  std::int64_t pieces;
  int workers;
  int slots;
  bool fed;
};

std::string name_of(const Case& c) {
  return std::to_string(c.pieces) + " pieces, " + std::to_string(c.workers) + " workers, " +
         std::to_string(c.slots) + " slots" + (c.fed ? ", fed" : "");
}

TEST(OrderedPipeline, TakesEveryPieceOnceInOrderFromItsWorker) {
  const Case cases[] = {{1, 0, 2, false},  {7, 0, 2, true},  {50, 1, 1, false}, {50, 3, 1, true},
                        {50, 3, 2, false}, {50, 8, 2, true}, {5, 8, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c));
    std::atomic<std::int64_t> taken{0};
    std::atomic<std::int64_t> fed{0};
    std::atomic<bool> too_far_ahead{false};
    std::atomic<bool> wrong_worker{false};
    std::atomic<bool> made_before_fed{false};
    OrderedPipeline pipeline(c.pieces, c.slots, [&](int worker, std::int64_t piece, int slot) {
      // The calling thread alone makes every piece in one slot.
      const int workers = std::max(int(std::min<std::int64_t>(c.workers, c.pieces)), 1);
      const int slots = c.workers == 0 ? 1 : c.slots;
      if (worker != piece % workers || slot != piece / workers % slots) wrong_worker = true;
      // Its slot was last that of piece - workers * slots, which must be taken.
      if (piece - std::int64_t(workers) * slots >= taken) too_far_ahead = true;
      if (c.fed && piece >= fed) made_before_fed = true;
      return true;
    });
    const int started = pipeline.start(c.workers, c.fed);
    EXPECT_EQ(started, int(std::min<std::int64_t>(c.workers, c.pieces)));
    std::vector<std::int64_t> order;
    const auto feed_in_order = [&](std::int64_t piece, int, int) {
      EXPECT_EQ(piece, fed.load());
      ++fed;
      return true;
    };
    OrderedPipeline::Feed feed;
    if (c.fed) feed = feed_in_order;
    EXPECT_TRUE(pipeline.run(feed, [&](std::int64_t piece, int, int) {
      order.push_back(piece);
      ++taken;
      return true;
    }));
    ASSERT_EQ(order.size(), std::size_t(c.pieces));
    for (std::int64_t p = 0; p < c.pieces; ++p) EXPECT_EQ(order[std::size_t(p)], p);
    EXPECT_FALSE(wrong_worker);
    EXPECT_FALSE(too_far_ahead) << "a worker made a piece whose slot was not yet taken";
    EXPECT_FALSE(made_before_fed);
  }
}

// A make that fails, a take that fails, a feed that says no piece follows:
// the pieces before are taken, none after, and the run says which it was.
TEST(OrderedPipeline, FailureOrTheLastFedPieceEndsTheRun) {
  enum class End { kMakeFails, kTakeFails, kFeedEnds };
  for (End end : {End::kMakeFails, End::kTakeFails, End::kFeedEnds})
    for (int workers : {0, 1, 4}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, end " + std::to_string(int(end)));
      constexpr std::int64_t kLast = 13;
      std::atomic<std::int64_t> made_past{0};
      OrderedPipeline pipeline(100, 2, [&](int, std::int64_t piece, int) {
        if (piece > kLast + 4 * 2) ++made_past;  // further than any worker may go
        return !(end == End::kMakeFails && piece == kLast);
      });
      const bool fed = end == End::kFeedEnds;
      pipeline.start(workers, fed);
      std::vector<std::int64_t> order;
      const auto feed_until_the_last = [&](std::int64_t piece, int, int) { return piece < kLast; };
      OrderedPipeline::Feed feed;
      if (fed) feed = feed_until_the_last;
      const bool whole = pipeline.run(feed, [&](std::int64_t piece, int, int) {
        order.push_back(piece);
        return !(end == End::kTakeFails && piece == kLast);
      });
      EXPECT_EQ(whole, end == End::kFeedEnds);
      const std::size_t expected = end == End::kMakeFails ? kLast : kLast + 1;
      ASSERT_EQ(order.size(), expected);
      EXPECT_EQ(order.back(), std::int64_t(expected) - 1);
      EXPECT_EQ(made_past.load(), 0);
    }
}

// Stopped after its workers have made pieces, the pipeline drops them: the
// run makes every piece again, on the calling thread, which hands nothing
// on. A worker waiting to hand its piece on before any run is let go by the
// stop without handing it.
TEST(OrderedPipeline, StopDropsWhatTheWorkersMadeAndFreesTheirWaits) {
  std::mutex mutex;
  std::vector<std::thread::id> makers;
  std::atomic<int> made_by_workers{0};
  std::atomic<int> handed{0};
  const std::thread::id calling = std::this_thread::get_id();
  OrderedPipeline pipeline(
      10, 2,
      [&](int, std::int64_t, int) {
        if (std::this_thread::get_id() != calling) {
          ++made_by_workers;
          return true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        makers.push_back(std::this_thread::get_id());
        return true;
      },
      [&](int, std::int64_t, int) {
        ++handed;
        return true;
      });
  ASSERT_EQ(pipeline.start(2, false), 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (made_by_workers < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_GE(made_by_workers.load(), 2) << "after 60 s, the workers had not made their first pieces";
  pipeline.stop();
  EXPECT_EQ(handed.load(), 0) << "a piece was handed on before any run";
  EXPECT_EQ(made_by_workers.load(), 2) << "a worker went past its first piece unhanded";
  std::int64_t taken = 0;
  EXPECT_TRUE(pipeline.run({}, [&](std::int64_t piece, int worker, int slot) {
    EXPECT_EQ(piece, taken);
    EXPECT_EQ(worker, 0);
    EXPECT_EQ(slot, 0);
    ++taken;
    return true;
  }));
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(handed.load(), 0);
  ASSERT_EQ(makers.size(), 10u);
  for (const std::thread::id& maker : makers) EXPECT_EQ(maker, calling);
}

// In a run, each piece is handed on by the worker that made it before it is
// taken; a hand that fails ends the run once the pieces before it are taken.
TEST(OrderedPipeline, WorkersHandTheirPiecesOnBeforeTheyAreTaken) {
  for (const std::int64_t failing : {std::int64_t(-1), std::int64_t(5)}) {
    SCOPED_TRACE(failing < 0 ? "every hand holds" : "the hand of piece 5 fails");
    std::mutex mutex;
    std::vector<int> handed_by(20, -1);
    OrderedPipeline pipeline(
        20, 3, [](int, std::int64_t, int) { return true; },
        [&](int worker, std::int64_t piece, int) {
          std::lock_guard<std::mutex> lock(mutex);
          handed_by[std::size_t(piece)] = worker;
          return piece != failing;
        });
    ASSERT_EQ(pipeline.start(2, false), 2);
    std::int64_t taken = 0;
    const bool whole = pipeline.run({}, [&](std::int64_t piece, int worker, int) {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(handed_by[std::size_t(piece)], worker) << "piece " << piece;
      ++taken;
      return true;
    });
    EXPECT_EQ(whole, failing < 0);
    EXPECT_EQ(taken, failing < 0 ? 20 : failing);
  }
}

}  // namespace
