#include "threaded_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "full_stream.h"
#include "glibc_lanes.h"

namespace {

constexpr PackedState E = PackedState(kNoState);

// Draws from a list, copied and jumped like the platforms' generators.
class FixedDraws : public RowDraws {
 public:
  explicit FixedDraws(std::vector<PackedState> draws)
      : draws_(std::make_shared<const std::vector<PackedState>>(std::move(draws))) {}
  void draw_row(PackedState* out, std::int32_t n) override {
    for (std::int32_t i = 0; i < n; ++i) out[i] = draws_->at(next_++);
  }
  void skip(std::uint64_t draws) override { next_ += draws; }
  std::unique_ptr<RowDraws> clone() const override { return std::make_unique<FixedDraws>(*this); }
  size_t drawn() const { return next_; }

 private:
  std::shared_ptr<const std::vector<PackedState>> draws_;
  size_t next_ = 0;
};

// The switching grid for these draws, worked out from the rule in words: the
// window at i holds this row's draw at i and the previous row's at i + 1 and
// i + 2; a cell not drawn yet, or past the row's end, has no state. A middle
// cell in state c switches to (c + 2) mod 3 unless a neighbour holds
// (c + 1) mod 3; otherwise the position shows its own fresh draw.
std::string grid_in_words(std::int32_t n, const std::vector<PackedState>& draws,
                          const std::string& line_end = "\n") {
  std::string grid;
  for (std::int32_t k = 0; k < n; ++k) {
    auto previous = [&](std::int32_t i) {
      return k > 0 && i < n ? draws[size_t(k - 1) * n + i] : E;
    };
    int written = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const int fresh = draws[size_t(k) * n + i];
      const int middle = previous(i + 1);
      const int third = previous(i + 2);
      const int blocker = (middle + 1) % 3;
      const bool switches = middle != E && fresh != blocker && third != blocker;
      written = switches ? (middle + 2) % 3 : fresh;
      grid += char('0' + written);
    }
    grid += char('0' + written);
    grid += line_end;
  }
  return grid;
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
                 std::size_t block_bytes = kBlockBytes, const std::string& line_end = "\n",
                 const RowsWritten& rows_written = {}) {
  SwitchingFill engine(n, workers, block_bytes, line_end);
  std::ostringstream out;
  engine.run(draws, out, rows_written);
  return out.str();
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

TEST(ThreadedFill, EqualsTheRuleInWordsForBothCopies) {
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
      {3001, 60000},        // many blocks, the last one short
      {3000, kBlockBytes},  // as the program runs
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

// Each generator's lane kernels, and the layout's, each forced, write the
// bytes of the scalar code: every count to 200 and counts around multiples
// of 64, in blocks that cut the glibc kernels' groups of rows short, with
// both line ends.
template <typename Copy>
void expect_lanes_write_the_scalar_grid(const char* name) {
  using simd::Kernel;
  std::vector<std::int32_t> counts;
  for (std::int32_t n = 0; n <= 200; ++n) counts.push_back(n);
  for (std::int32_t m = 256; m <= 1088; m += 64)
    for (std::int32_t n : {m - 1, m, m + 1}) counts.push_back(n);
  for (Kernel kernel : {Kernel::kSse2, Kernel::kAvx2}) {
    if (!simd::runs(kernel)) continue;
    for (std::int32_t n : counts)
      for (const std::string line_end : {"\n", "\r\n"}) {
        // Blocks of 13 rows, cut to 8 (7 and the row before, with workers):
        // the last block, and with workers the first, ends in mid-group.
        const std::size_t block_bytes = 13 * line_bytes(n, line_end);
        simd::force(Kernel::kScalar);
        Copy scalar_draws;
        const std::string expected = fill(scalar_draws, n, 0, block_bytes, line_end);
        simd::force(kernel);
        for (int workers : {0, 1, 2, 3}) {
          Copy draws;
          ASSERT_TRUE(fill(draws, n, workers, block_bytes, line_end) == expected)
              << name << ", kernel " << int(kernel) << ", n = " << n << ", " << workers
              << " workers" << (line_end.size() == 2 ? ", CR LF" : "");
        }
      }
  }
}

TEST(ThreadedFill, LaneKernelsWriteTheScalarGrid) {
  expect_lanes_write_the_scalar_grid<GlibcRand>("glibc");
  expect_lanes_write_the_scalar_grid<MsvcrtRand>("msvcrt");
}

TEST(ThreadedFill, LinesEndAsTheFileHasThem) {
  const std::string crlf = grid_in_words(300, draws_of<MsvcrtRand>(300 * 300), "\r\n");
  for (int workers : {0, 1, 3}) {
    MsvcrtRand draws;
    EXPECT_TRUE(fill(draws, 300, workers, 3030, "\r\n") == crlf) << workers;
  }
}

// std::rand() itself, where the copy is this platform's: the same bytes, on
// the calling thread alone whatever is asked.
TEST(ThreadedFill, StdRandDrawsTheGridOfThePlatformsCopy) {
  std::unique_ptr<RowDraws> copy = platform_rand_copy();
  if (!copy) GTEST_SKIP() << "no copy of this C library's rand()";
  for (std::int32_t n : {1, 7, 1500}) {
    // The check of the copy starts from rand()'s start, and goes back there.
    std::srand(1);
    std::unique_ptr<RowDraws> from_copy = platform_rand_copy();
    StdRand from_rand;
    EXPECT_TRUE(fill(from_rand, n, 4) == fill(*from_copy, n, 4)) << "n = " << n;
  }
  std::srand(1);
}

// Alone, after every row; with workers, after every block, in order.
TEST(ThreadedFill, ReportsTheRowsWritten) {
  std::vector<std::int32_t> rows;
  const RowsWritten record = [&](std::int32_t written) { rows.push_back(written); };
  GlibcRand alone, with_workers;
  fill(alone, 50, 0, 100, "\n", record);
  ASSERT_EQ(rows.size(), 50u);
  for (std::int32_t k = 0; k < 50; ++k) EXPECT_EQ(rows[size_t(k)], k + 1);
  rows.clear();
  fill(with_workers, 50, 3, 4 * 52, "\n", record);  // blocks of 4 rows
  ASSERT_EQ(rows.size(), 13u);
  for (std::int32_t b = 0; b < 13; ++b) EXPECT_EQ(rows[size_t(b)], std::min(4 * (b + 1), 50));
}

TEST(ThreadedFill, NoWorkersForOneBlockAndAtMostOneABlock) {
  EXPECT_EQ(SwitchingFill(100, 4).workers(), 0);   // one block
  EXPECT_EQ(SwitchingFill(5, 8, 1).workers(), 5);  // a worker a row at most
  EXPECT_EQ(SwitchingFill(20000, 4).workers(), 4);
  EXPECT_EQ(SwitchingFill(20000, 1).workers(), 1);
  EXPECT_EQ(SwitchingFill(20000, 0).workers(), 0);
}

// The first failed write ends the fill with the workers ended: no hang, and
// nothing more is offered to the stream.
TEST(ThreadedFill, FailedWriteStopsTheWorkers) {
  const std::int32_t n = 2000;
  const std::size_t line = std::size_t(line_bytes(n));
  for (int workers : {1, 2, 3, 8}) {
    for (std::size_t room : {std::size_t(0), 5 * line + 10, 300 * line}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, room for " + std::to_string(room));
      // Blocks of 5 rows, too few to be rounded to the rows drawn side by side.
      SwitchingFill engine(n, workers, 5 * line);
      FullAfter disk(room);
      std::ostream out(&disk);
      std::vector<std::int32_t> rows;
      GlibcRand draws;
      engine.run(draws, out, [&](std::int32_t written) { rows.push_back(written); });
      EXPECT_TRUE(out.bad());
      // Those that fit whole, and not one after.
      const std::size_t whole_blocks = room / line / 5;
      EXPECT_EQ(rows.size(), whole_blocks);
      if (!rows.empty()) {
        EXPECT_EQ(rows.back(), std::int32_t(5 * whole_blocks));
      }
    }
  }
}

// Both fills stop at the first write the stream refuses, and report only the
// rows before it.
TEST(Fills, StopAtTheFirstWriteTheStreamRefuses) {
  using Fill = std::function<void(std::ostream&, const RowsWritten&)>;
  const auto switching = [](std::int32_t n) -> Fill {
    return [n](std::ostream& out, const RowsWritten& rows_written) {
      FixedDraws draws(std::vector<PackedState>(size_t(n) * size_t(n), 1));
      SwitchingFill(n, 0, 2 * line_bytes(n)).run(draws, out, rows_written);
    };
  };
  const auto zero = [](std::int32_t n) -> Fill {
    return [n](std::ostream& out, const RowsWritten& rows_written) {
      ZeroFill(n).run(out, rows_written);
    };
  };
  const std::int32_t big = 1000;
  const std::int32_t block = ZeroFill(big).block_lines();
  struct Case {
    const char* name;
    Fill fill;
    std::uint64_t room;
    std::vector<std::int32_t> reported;
  };
  const Case cases[] = {
      // A block of lines at a time: the whole of this one, or nothing.
      {"switching, room for a block of two lines and a bit",
       switching(5),
       2 * line_bytes(5) + 3,
       {2}},
      {"zero, one block short of a byte", zero(5), 5 * line_bytes(5) - 1, {}},
      {"zero, room for a block and a bit", zero(big), (block + 10) * line_bytes(big), {block}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FullAfter disk{size_t(c.room)};
    std::ostream out(&disk);
    std::vector<std::int32_t> reported;
    c.fill(out, [&](std::int32_t rows) { reported.push_back(rows); });
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(reported, c.reported);
  }
}

// Blocks of two rows: the second fails, and the third is never drawn.
TEST(SwitchingFill, DrawsNoBlockAfterTheOneThatFailed) {
  FixedDraws draws(std::vector<PackedState>(25, 1));
  FullAfter disk{size_t(2 * line_bytes(5) + 3)};
  std::ostream out(&disk);
  SwitchingFill(5, 0, 2 * line_bytes(5)).run(draws, out);
  EXPECT_EQ(draws.drawn(), 4u * 5);
}

TEST(WorkerCount, DefaultAndAsked) {
  struct Case {
    unsigned cores;
    const char* asked;
    int workers;
  };
  const Case cases[] = {
      // No worker on one core (the calling thread alone), one on two, two on
      // more; CELLGRID_THREADS=1 is the calling thread alone, N more are N
      // workers.
      {1, nullptr, 0}, {2, nullptr, 1}, {3, nullptr, 2}, {16, nullptr, 2}, {0, nullptr, 0},
      {16, "1", 0},    {16, "2", 2},    {2, "8", 8},     {16, "64", 64},   {16, "65", 2},
      {16, "0", 2},    {16, "-2", 2},   {16, "3x", 2},   {16, "", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(worker_count(c.cores, c.asked), c.workers)
        << c.cores << " cores, asked " << (c.asked ? c.asked : "nothing");
}

}  // namespace
