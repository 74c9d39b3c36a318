#include "switching_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "allocations.h"
#include "glibc_rand.h"
#include "jump_check.h"
#include "kernels.h"
#include "memory_sink.h"
#include "msvcrt_rand.h"
#include "platform_rand.h"
#include "rule_in_words.h"
#include "std_rand.h"
#include "zero_fill.h"

namespace {

// The kernels that CELLGRID_KERNELS names, where it names them, for every
// test of the file; where they do not run here, none runs.
class KernelsAsked : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* named = std::getenv("CELLGRID_KERNELS");
    if (!named) return;
    const kernels::Asked asked = kernels::choose_named(named);
    ASSERT_NE(asked, kernels::Asked::kUnknown) << named;
    if (asked == kernels::Asked::kNotHere)
      GTEST_SKIP() << "the " << named << " kernels do not run here";
  }
};
const ::testing::Environment* const kKernelsAsked =
    ::testing::AddGlobalTestEnvironment(new KernelsAsked);

// Draws from a list, copied and jumped like the platforms' generators.
class FixedDraws : public JumpingDraws {
 public:
  explicit FixedDraws(std::vector<PackedState> draws)
      : draws_(std::make_shared<const std::vector<PackedState>>(std::move(draws))) {}
  void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                 TextToPrefetch) override {
    for (std::int32_t k = 0; k < rows; ++k, out += stride)
      for (std::int32_t i = 0; i < n; ++i) out[i] = draws_->at(next_++);
  }
  void skip(std::uint64_t draws) override {
    if (draws > 0 && !prepared_.empty() && prepared_.count(draws) == 0)
      unprepared_->push_back(draws);
    next_ += draws;
  }
  void prepare_skip(std::uint64_t draws) override { prepared_.insert(draws); }
  std::unique_ptr<JumpingDraws> clone() const override {
    return std::make_unique<FixedDraws>(*this);
  }
  size_t drawn() const { return next_; }
  // The jumps that a copy took over distances it had not prepared, once it
  // had prepared some: a glibc copy works each of those out on the spot.
  const std::vector<std::uint64_t>& unprepared() const { return *unprepared_; }

 private:
  std::shared_ptr<const std::vector<PackedState>> draws_;
  size_t next_ = 0;
  std::set<std::uint64_t> prepared_;
  std::shared_ptr<std::vector<std::uint64_t>> unprepared_ =
      std::make_shared<std::vector<std::uint64_t>>();
};

// Draws that cannot jump, as std::rand() itself.
class CannotJump : public RowDraws {
 public:
  explicit CannotJump(RowDraws& draws) : draws_(draws) {}
  void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                 TextToPrefetch next) override {
    draws_.draw_rows(out, rows, n, stride, next);
  }

 private:
  RowDraws& draws_;
};

std::string grid_in_words(std::int32_t n, const std::vector<PackedState>& draws,
                          const std::string& line_end = "\n") {
  return in_words::switching_grid(n, draws, line_end);
}

// The first count draws of a copy, one output at a time.
template <typename Copy>
std::vector<PackedState> draws_of(size_t count) {
  Copy copy;
  std::vector<PackedState> draws(count);
  for (PackedState& draw : draws) draw = PackedState(copy.next() % 3);
  return draws;
}

std::string fill(RowDraws& draws, std::int32_t n, int workers = 0,
                 std::size_t block_bytes = block_bytes_of(BlockWrites::kInOrder),
                 const std::string& line_end = "\n", const RowsWritten& rows_written = {}) {
  SwitchingFill engine(switching_plan(n, workers, block_bytes, line_end), draws);
  MemorySink out;
  EXPECT_TRUE(engine.write(out, draws, rows_written));
  return out.text();
}

// Worked by hand: the first row shows its draws, the window at i sees the
// previous row's draws at i + 1 and i + 2, the last position never switches,
// and each line ends with its last value again.
TEST(SwitchingFill, FourByFourByHand) {
  const std::vector<PackedState> draws = {
      2, 0, 0, 1,  // first row: nothing ahead has been drawn
      0, 1, 1, 1,  // (0,0,0) -> 2; (1,0,1) blocked; (1,1,E) -> 0; last shows 1
      2, 1, 2, 2,  // (2,1,1) blocked; (1,1,1) -> 0; (2,1,E) blocked; last 2
      1, 2, 1, 0,  // (1,1,2) blocked; (2,2,2) -> 1; (1,2,E) -> 1; last 0
  };
  for (int workers : {0, 1, 2}) {
    FixedDraws source(draws);
    EXPECT_EQ(fill(source, 4, workers, 5),
              "20011\n"
              "21011\n"
              "20222\n"
              "11100\n")
        << workers << " workers";
    // Alone, the fill draws from the source itself, once each.
    if (workers == 0) {
      EXPECT_EQ(source.drawn(), draws.size());
    }
  }
}

TEST(SwitchingFill, SmallCounts) {
  struct Case {
    std::int32_t n;
    std::vector<PackedState> draws;
    std::string grid;
  };
  const Case cases[] = {
      {0, {}, ""},
      {1, {2}, "22\n"},
      // Position 0 of the second row sees only the middle cell; the third is past the end.
      {2, {1, 0, 0, 2}, "100\n222\n"},
  };
  for (const Case& c : cases) {
    FixedDraws source(c.draws);
    EXPECT_EQ(fill(source, c.n), c.grid) << "n = " << c.n;
  }
}

TEST(SwitchingFill, AgreesWithTheRuleOnRandomDraws) {
  for (std::int32_t n : {3, 17, 64}) {
    std::mt19937 generator{std::uint32_t(n)};
    std::vector<PackedState> draws(size_t(n) * size_t(n));
    for (PackedState& draw : draws) draw = PackedState(generator() % 3);
    FixedDraws source(draws);
    EXPECT_EQ(fill(source, n), grid_in_words(n, draws)) << "n = " << n;
  }
}

TEST(SwitchingFill, EqualsTheRuleInWordsForBothCopies) {
  struct Case {
    std::int32_t n;
    std::size_t block_bytes;
  };
  const Case cases[] = {
      {0, 1},
      {1, 1},
      {2, 1},
      {3, 1},
      {5, 1},     // fewer rows than workers, a row a block
      {37, 100},  // blocks of 2 rows, the last of 1
      {1000, 7000},
      {3001, 60000},                                  // many blocks, the last one short
      {3000, block_bytes_of(BlockWrites::kInOrder)},  // as the program runs
  };
  for (const Case& c : cases) {
    const size_t cells = size_t(c.n) * size_t(c.n);
    const std::string glibc = grid_in_words(c.n, draws_of<GlibcRand>(cells));
    const std::string msvcrt = grid_in_words(c.n, draws_of<MsvcrtRand>(cells));
    for (int workers : {0, 1, 2, 3, 8}) {
      SCOPED_TRACE("n = " + std::to_string(c.n) + ", " + std::to_string(workers) +
                   " workers, blocks of " + std::to_string(c.block_bytes) + " bytes");
      GlibcRand glibc_draws;
      MsvcrtRand msvcrt_draws;
      EXPECT_TRUE(fill(glibc_draws, c.n, workers, c.block_bytes) == glibc) << "glibc";
      EXPECT_TRUE(fill(msvcrt_draws, c.n, workers, c.block_bytes) == msvcrt) << "msvcrt";
    }
  }
}

// Each generator's lane kernels, and the layout's, write the bytes of the
// scalar code: every count to 200 and counts around multiples of 64, in
// blocks that cut the glibc kernels' groups of rows short, with both line
// ends. How many workers draw does not depend on the kernels, so each count
// takes one worker count in turn, and every kernel meets every worker count.
template <typename Copy>
void expect_lanes_write_the_scalar_grid(const char* name) {
  using kernels::Set;
  std::vector<std::int32_t> counts;
  for (std::int32_t n = 0; n <= 200; ++n) counts.push_back(n);
  for (std::int32_t m = 256; m <= 1088; m += 64)
    for (std::int32_t n : {m - 1, m, m + 1}) counts.push_back(n);
  const Set in_use = kernels::chosen().set;
  for (Set set : kernels::kSets) {
    if (set == Set::kScalar || !kernels::kernels_of(set)) continue;
    int turn = 0;
    for (std::int32_t n : counts)
      for (const std::string line_end : {"\n", "\r\n"}) {
        // Blocks of 13 rows, cut to 8 (7 and the row before, with workers):
        // the last block, and with workers the first, ends in mid-group.
        const std::size_t block_bytes = 13 * line_bytes(n, line_end);
        kernels::choose(Set::kScalar);
        Copy scalar_draws;
        const std::string expected = fill(scalar_draws, n, 0, block_bytes, line_end);
        kernels::choose(set);
        const int workers = turn++ % 4;
        Copy draws;
        ASSERT_TRUE(fill(draws, n, workers, block_bytes, line_end) == expected)
            << name << ", " << kernels::name_of(set) << ", n = " << n << ", " << workers
            << " workers" << (line_end.size() == 2 ? ", CR LF" : "");
      }
  }
  kernels::choose(in_use);
}

TEST(SwitchingFill, LaneKernelsWriteTheScalarGrid) {
  expect_lanes_write_the_scalar_grid<GlibcRand>("glibc");
  expect_lanes_write_the_scalar_grid<MsvcrtRand>("msvcrt");
}

TEST(SwitchingFill, LinesEndAsTheFileHasThem) {
  const std::string crlf = grid_in_words(300, draws_of<MsvcrtRand>(300 * 300), "\r\n");
  for (int workers : {0, 1, 3}) {
    MsvcrtRand draws;
    EXPECT_TRUE(fill(draws, 300, workers, 3030, "\r\n") == crlf) << workers;
  }
}

// std::rand() itself, where the copy is this platform's: the same bytes, on
// the calling thread alone whatever is asked.
TEST(SwitchingFill, StdRandDrawsTheGridOfThePlatformsCopy) {
  if (!checked_copy()) GTEST_SKIP() << "no copy of this C library's rand()";
  for (std::int32_t n : {1, 7, 1500}) {
    // The check of the copy starts from rand()'s start, and goes back there.
    std::srand(1);
    const std::unique_ptr<PlatformDraws> from_copy = checked_copy();
    StdRand from_rand;
    EXPECT_TRUE(fill(from_rand, n, 4) == fill(from_copy->draws(), n, 4)) << "n = " << n;
  }
  std::srand(1);
}

// Once started, the engine writes its grid taking no memory, on the calling
// thread alone or with workers, in order or at offsets.
TEST(SwitchingFill, WritingTakesNoMemory) {
  const std::int32_t n = 700;
  for (const int workers : {0, 1, 3})
    for (const bool at_offsets : {false, true}) {
      SCOPED_TRACE(std::to_string(workers) + " workers" + (at_offsets ? ", at offsets" : ""));
      GlibcRand draws;
      SwitchingFill engine(switching_plan(n, workers, 5 * line_bytes(n), kLineEnd, at_offsets),
                           draws);
      CountingSink sink(at_offsets);
      std::int32_t told = 0;
      const auto rows_written = [&told](std::int32_t rows) { told = rows; };
      bool whole = false;
      EXPECT_EQ(allocations_during([&] { whole = engine.write(sink, draws, rows_written); }), 0);
      EXPECT_TRUE(whole);
      EXPECT_EQ(told, n);
      EXPECT_EQ(sink.bytes(), std::uint64_t(n) * line_bytes(n));
    }
}

// Workers that have drawn from draws that are then dropped: the calling
// thread draws the grid alone from the draws it writes with, and nothing of
// the workers' is left, in order or at offsets.
TEST(SwitchingFill, OtherDrawsAtTheWriteDropWhatTheWorkersDrew) {
  for (int workers : {1, 4})
    for (const bool at_offsets : {false, true}) {
      GlibcRand dropped(2), alone;
      FixedDraws kept(draws_of<GlibcRand>(3000 * 3000));
      SwitchingFill engine(switching_plan(3000, workers, 64 * 1024, kLineEnd, at_offsets), dropped);
      MemorySink out(at_offsets);
      EXPECT_TRUE(engine.write(out, kept));
      EXPECT_TRUE(out.text() == fill(alone, 3000))
          << workers << " workers" << (at_offsets ? ", at offsets" : "");
      // Drawn by the calling thread from the draws it was given, in turn.
      EXPECT_EQ(kept.drawn(), 3000u * 3000u);
    }
}

// Alone, after every row; with workers, after every block, in order.
TEST(SwitchingFill, ReportsTheRowsWritten) {
  std::vector<std::int32_t> rows;
  const auto record = [&](std::int32_t written) { rows.push_back(written); };
  GlibcRand alone, with_workers;
  fill(alone, 50, 0, 100, "\n", record);
  ASSERT_EQ(rows.size(), 50u);
  for (std::int32_t k = 0; k < 50; ++k) EXPECT_EQ(rows[size_t(k)], k + 1);
  rows.clear();
  fill(with_workers, 50, 3, 4 * 52, "\n", record);  // blocks of 4 rows
  ASSERT_EQ(rows.size(), 13u);
  for (std::int32_t b = 0; b < 13; ++b) EXPECT_EQ(rows[size_t(b)], std::min(4 * (b + 1), 50));
}

// Into a sink that takes writes at offsets each worker writes its own blocks
// there: the same bytes as through one writer, and the rows told in order,
// each once the sink holds them; a sink that cannot take them gets them in
// order.
TEST(SwitchingFill, WorkersWriteTheirBlocksAtOffsets) {
  struct Case {
    std::int32_t n;
    std::size_t block_bytes;
  };
  for (const Case& c : {Case{5, 1}, Case{37, 100}, Case{3001, 60000}}) {
    const std::string expected =
        grid_in_words(c.n, draws_of<GlibcRand>(std::size_t(c.n) * std::size_t(c.n)));
    for (const bool at_offsets : {false, true})
      for (int workers : {1, 2, 3, 8}) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", " + std::to_string(workers) + " workers" +
                     (at_offsets ? ", at offsets" : ""));
        GlibcRand draws;
        const SwitchingPlan plan =
            switching_plan(c.n, workers, c.block_bytes, kLineEnd, at_offsets);
        // At offsets with two workers or more, and only then.
        EXPECT_EQ(plan.at_offsets, at_offsets && std::min<std::int64_t>(workers, plan.blocks) >= 2);
        SwitchingFill engine(plan, draws);
        MemorySink sink(true);
        std::vector<std::int32_t> told;
        bool each_held = true;
        std::size_t checked = 0;  // the bytes of the rows told before
        const bool whole = engine.write(sink, draws, [&](std::int32_t rows) {
          told.push_back(rows);
          // The rows told since the last time, as the sink holds them now.
          const std::size_t bytes = std::size_t(line_bytes(c.n) * std::uint64_t(rows));
          const std::string now = sink.text();
          each_held =
              each_held && now.size() >= bytes &&
              expected.compare(checked, bytes - checked, now, checked, bytes - checked) == 0;
          checked = std::max(checked, bytes);
        });
        EXPECT_TRUE(whole);
        EXPECT_TRUE(sink.text() == expected);
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), c.n);
        EXPECT_TRUE(each_held) << "rows were told before the sink held them";
        // Workers that write at offsets leave nothing to the writer.
        EXPECT_EQ(sink.sizes().empty(), plan.at_offsets);

        // A sink that turns out not to take writes at offsets gets the same
        // bytes in order.
        GlibcRand in_order_draws;
        SwitchingFill in_order(plan, in_order_draws);
        MemorySink out;
        EXPECT_TRUE(in_order.write(out, in_order_draws));
        EXPECT_TRUE(out.text() == expected) << "in order";
      }
  }
}

// A block's bytes fall anywhere in its lines, so that a worker's jump from
// one of its blocks to its next varies by a row: every such jump is one the
// worker prepared, and the grid is the same.
TEST(SwitchingFill, WorkersTakeOnlyTheJumpsTheyPrepared) {
  struct Case {
    std::int32_t n;
    std::size_t block_bytes;
  };
  for (const Case& c :
       {Case{37, 100}, Case{37, 39}, Case{300, 3000}, Case{3001, 60000}, Case{3001, 3 * 3003}})
    for (int workers : {2, 3, 8}) {
      SCOPED_TRACE("n = " + std::to_string(c.n) + ", blocks of " + std::to_string(c.block_bytes) +
                   ", " + std::to_string(workers) + " workers");
      const std::vector<PackedState> draws =
          draws_of<MsvcrtRand>(std::size_t(c.n) * std::size_t(c.n));
      FixedDraws source(draws);
      const SwitchingPlan plan = switching_plan(c.n, workers, c.block_bytes);
      ASSERT_EQ(plan.workers, workers);
      SwitchingFill engine(plan, source);
      MemorySink out;
      EXPECT_TRUE(engine.write(out, source));
      EXPECT_EQ(source.drawn(), 0u) << "the workers drew from the source itself";
      EXPECT_TRUE(source.unprepared().empty()) << "first at " << source.unprepared().front();
      EXPECT_TRUE(out.text() == grid_in_words(c.n, draws));
    }
}

// Writes that fail (into a sink with no room, at offsets or in order) stop
// every worker, tell no rows, and leave the failure in the sink.
TEST(SwitchingFill, WritesThatFailStopTheFill) {
  for (const bool at_offsets : {false, true})
    for (int workers : {0, 1, 3}) {
      SCOPED_TRACE(std::to_string(workers) + " workers" + (at_offsets ? ", at offsets" : ""));
      GlibcRand draws;
      SwitchingFill engine(switching_plan(300, workers, 3010, kLineEnd, at_offsets), draws);
      MemorySink sink(at_offsets, 1000);
      int told = 0;
      EXPECT_FALSE(engine.write(sink, draws, [&](std::int32_t) { ++told; }));
      EXPECT_TRUE(sink.failed());
      EXPECT_EQ(told, 0);
    }
}

// A grid of one block is drawn by the calling thread from the draws it is
// given, whatever is asked; more blocks go to workers, which draw from copies
// of their own, and no more workers start than there are blocks.
TEST(SwitchingFill, NoWorkersForOneBlockAndAtMostOneABlock) {
  struct Case {
    std::int32_t n;
    int asked;
    std::size_t block_bytes;
    int workers;
  };
  const Case cases[] = {
      {100, 4, block_bytes_of(BlockWrites::kInOrder), 0},  // one block
      {5, 8, 1, 5},                                        // a row a block
      {300, 4, 3000, 4},
      {300, 1, 3000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", " + std::to_string(c.asked) + " asked");
    const std::vector<PackedState> draws =
        draws_of<MsvcrtRand>(std::size_t(c.n) * std::size_t(c.n));
    FixedDraws source(draws);
    const SwitchingPlan plan = switching_plan(c.n, c.asked, c.block_bytes);
    EXPECT_EQ(plan.workers, c.workers);
    SwitchingFill engine(plan, source);
    MemorySink out;
    EXPECT_TRUE(engine.write(out, source));
    EXPECT_EQ(source.drawn(), c.workers == 0 ? draws.size() : 0u);
    EXPECT_TRUE(out.text() == grid_in_words(c.n, draws));
  }
}

// Any rows of a grid are those rows of the whole grid's text, however they
// are drawn: by the calling thread alone, from draws that jump or from draws
// that cannot, by one worker or several, in order or at offsets; and the rows
// told are those of the slice.
TEST(SwitchingFill, RowsOfTheGridAreThoseOfTheWholeText) {
  constexpr std::int32_t n = 301;
  const std::vector<PackedState> draws = draws_of<GlibcRand>(std::size_t(n) * std::size_t(n));
  const std::string whole = grid_in_words(n, draws);
  const std::size_t line = std::size_t(line_bytes(n));
  std::mt19937 generator{7};
  std::vector<GridRows> slices = {{0, 1},      {0, 10},    {1, 2}, {1, 40}, {2, 3},  {n - 1, n},
                                  {n - 10, n}, {150, 150}, {0, n}, {n, n},  {37, 38}};
  for (int k = 0; k < 6; ++k) {
    const std::int32_t first = std::int32_t(generator() % n);
    slices.push_back({first, first + std::int32_t(generator() % std::uint32_t(n - first + 1))});
  }
  for (const GridRows rows : slices)
    for (int workers : {0, 1, 2, 5})
      for (const bool at_offsets : {false, true})
        for (bool jumping : {true, false}) {
          if (!jumping && workers > 0) continue;
          SCOPED_TRACE("rows " + std::to_string(rows.first) + ":" + std::to_string(rows.end) +
                       ", " + std::to_string(workers) + " workers" +
                       (at_offsets ? ", at offsets" : "") +
                       (jumping ? "" : ", draws that cannot jump"));
          GlibcRand copy;
          CannotJump cannot_jump(copy);
          RowDraws& source = jumping ? static_cast<RowDraws&>(copy) : cannot_jump;
          // Blocks of 8 rows and some: several for most slices.
          SwitchingFill engine(switching_plan(n, workers, 8 * line + 5, kLineEnd, at_offsets, rows),
                               source);
          MemorySink sink(at_offsets);
          std::vector<std::int32_t> told;
          EXPECT_TRUE(engine.write(sink, source, [&](std::int32_t r) { told.push_back(r); }));
          EXPECT_TRUE(sink.text() == whole.substr(std::size_t(rows.first) * line,
                                                  std::size_t(rows.count()) * line));
          if (rows.count() > 0) {
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.back(), rows.count());
          } else {
            EXPECT_TRUE(told.empty());
          }
        }
}

// CELLGRID_THREADS, a whole number from 0 to the most, is the count of
// workers whatever else holds; anything else is not heard, and the count is
// the run's own. That, on one core, is none (a worker would only take turns
// with the calling thread); from two cores on it is a worker at least, and
// for writes at offsets two at least, without which no worker writes its own
// blocks; never more than the cores.
TEST(WorkerCount, AskedOrTheRunsOwn) {
  using kernels::Set;
  const Set in_use = kernels::chosen().set;
  for (Set set : kernels::kSets) {
    if (!kernels::choose(set)) continue;  // not on this processor
    for (const unsigned cores : {0u, 1u, 2u, 3u, 16u, 200u})
      for (const BlockWrites writes : {BlockWrites::kInOrder, BlockWrites::kReadBackFirst,
                                       BlockWrites::kAtOffsets, BlockWrites::kIntoNothing}) {
        SCOPED_TRACE(std::to_string(cores) + " cores, writes " + std::to_string(int(writes)) +
                     ", kernels " + std::string(kernels::name_of(set)));
        const int own = worker_count(cores, writes, nullptr);
        if (cores <= 1) {
          EXPECT_EQ(own, 0);
        } else {
          EXPECT_GE(own, writes == BlockWrites::kAtOffsets ? 2 : 1);
          EXPECT_LE(own, int(cores));
        }
        for (const char* asked : {"0", "1", "8", "64"})
          EXPECT_EQ(worker_count(cores, writes, asked), std::atoi(asked)) << asked;
        for (const char* not_heard : {"65", "-1", "3x", "", "0x2"})
          EXPECT_EQ(worker_count(cores, writes, not_heard), own) << '"' << not_heard << '"';
      }
  }
  kernels::choose(in_use);
}

// Into nothing every core draws but the calling thread's, up to the most
// workers; one core has none, and two have one.
TEST(WorkerCount, EveryOtherCoreWhereTheWritesCostNothing) {
  EXPECT_EQ(worker_count(15, BlockWrites::kIntoNothing, nullptr), 14);
  EXPECT_EQ(worker_count(2, BlockWrites::kIntoNothing, nullptr), 1);
  EXPECT_EQ(worker_count(200, BlockWrites::kIntoNothing, nullptr), kMostWorkers - 1);
  EXPECT_EQ(worker_count(1, BlockWrites::kIntoNothing, nullptr), 0);
  EXPECT_EQ(worker_count(15, BlockWrites::kIntoNothing, "3"), 3);
}

// Writes at offsets keep one worker writing and the others drawing: slower
// kernels take more of them, up to the cores.
TEST(WorkerCount, SlowerDrawsTakeMoreWorkersAtOffsets) {
  using kernels::Set;
  const Set in_use = kernels::chosen().set;
  int last = 0;
  for (Set set : {Set::kAvx512, Set::kAvx2, Set::kSse2, Set::kScalar}) {
    if (!kernels::choose(set)) continue;
    const int own = worker_count(16, BlockWrites::kAtOffsets, nullptr);
    EXPECT_GE(own, std::max(last, 3)) << kernels::name_of(set);
    EXPECT_EQ(worker_count(2, BlockWrites::kAtOffsets, nullptr), 2) << kernels::name_of(set);
    last = own;
  }
  kernels::choose(in_use);
}

}  // namespace
