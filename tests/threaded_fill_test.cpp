#include "threaded_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "full_stream.h"

namespace {

// The one-thread fill, a draw at a time from the same copy: what every
// threaded fill must write.
template <typename Copy>
std::string one_draw_at_a_time(std::int32_t n) {
  std::vector<CellState> cellmass(row_buffer_cells(n));
  std::vector<char> line(line_buffer_chars(n));
  Copy copy;
  std::ostringstream out;
  switching_fill(
      n, cellmass.data(), line.data(), [&] { return CellState(copy.next() % 3); }, out);
  return out.str();
}

WriteBytes into(std::ostream& out) {
  return [&out](const char* bytes, std::size_t count) {
    out.write(bytes, std::streamsize(count));
    return bool(out);
  };
}

template <typename Copy>
std::string threaded(std::int32_t n, int workers, std::size_t block_bytes,
                     std::vector<std::int32_t>* rows_reported = nullptr,
                     const std::string& line_end = "\n") {
  SwitchingFill fill(n, workers, block_bytes, line_end);
  EXPECT_TRUE(fill.ready());
  std::ostringstream out;
  fill.run(Copy(), into(out), [&](std::int32_t rows) {
    if (rows_reported) rows_reported->push_back(rows);
  });
  return out.str();
}

TEST(ThreadedFill, EqualsTheOneThreadFill) {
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
    const std::string glibc = one_draw_at_a_time<GlibcRand>(c.n);
    const std::string msvcrt = one_draw_at_a_time<MsvcrtRand>(c.n);
    for (int workers : {1, 2, 3, 8}) {
      SCOPED_TRACE("n = " + std::to_string(c.n) + ", " + std::to_string(workers) +
                   " workers, blocks of " + std::to_string(c.block_bytes) + " bytes");
      EXPECT_TRUE(threaded<GlibcRand>(c.n, workers, c.block_bytes) == glibc) << "glibc";
      EXPECT_TRUE(threaded<MsvcrtRand>(c.n, workers, c.block_bytes) == msvcrt) << "msvcrt";
    }
  }
}

TEST(ThreadedFill, LinesEndAsTheFileHasThem) {
  std::string crlf;
  for (char c : one_draw_at_a_time<MsvcrtRand>(300)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  for (int workers : {1, 3})
    EXPECT_TRUE(threaded<MsvcrtRand>(300, workers, 3030, nullptr, "\r\n") == crlf) << workers;
}

// Alone, after every row; with workers, after every block, in order.
TEST(ThreadedFill, ReportsTheRowsWritten) {
  std::vector<std::int32_t> rows;
  threaded<GlibcRand>(50, 1, 100, &rows);
  ASSERT_EQ(rows.size(), 50u);
  for (std::int32_t k = 0; k < 50; ++k) EXPECT_EQ(rows[size_t(k)], k + 1);
  rows.clear();
  threaded<GlibcRand>(50, 3, 4 * 52, &rows);  // blocks of 4 rows
  ASSERT_EQ(rows.size(), 13u);
  for (std::int32_t b = 0; b < 13; ++b) EXPECT_EQ(rows[size_t(b)], std::min(4 * (b + 1), 50));
}

TEST(ThreadedFill, SmallGridUsesNoThreads) {
  EXPECT_EQ(SwitchingFill(100, 4).workers(), 1);   // one block
  EXPECT_EQ(SwitchingFill(5, 8, 1).workers(), 5);  // a worker a row at most
  EXPECT_EQ(SwitchingFill(20000, 4).workers(), 4);
  EXPECT_EQ(SwitchingFill(20000, 1).workers(), 1);
}

// The first failed write ends the fill with the workers ended: no hang, and
// nothing more is offered to the stream.
TEST(ThreadedFill, FailedWriteStopsTheWorkers) {
  const std::int32_t n = 2000;
  const std::size_t line_bytes = n + 2;
  for (int workers : {2, 3, 8}) {
    for (std::size_t room : {std::size_t(0), 5 * line_bytes + 10, 300 * line_bytes}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, room for " + std::to_string(room));
      SwitchingFill fill(n, workers, 10 * line_bytes);
      FullAfter disk(room);
      std::ostream out(&disk);
      std::vector<std::int32_t> rows;
      fill.run(GlibcRand(), into(out), [&](std::int32_t written) { rows.push_back(written); });
      EXPECT_TRUE(out.bad());
      // Blocks of 10 rows: those that fit whole, and not one after.
      const std::size_t whole_blocks = room / line_bytes / 10;
      EXPECT_EQ(rows.size(), whole_blocks);
      if (!rows.empty()) {
        EXPECT_EQ(rows.back(), std::int32_t(10 * whole_blocks));
      }
    }
  }
}

TEST(WorkerCount, DefaultAndAsked) {
  struct Case {
    unsigned cores;
    const char* asked;
    int workers;
  };
  const Case cases[] = {
      {1, nullptr, 1}, {2, nullptr, 2}, {16, nullptr, 4}, {0, nullptr, 1},
      {16, "1", 1},    {2, "8", 8},     {16, "64", 64},   {16, "65", 4},
      {16, "0", 4},    {16, "-2", 4},   {16, "3x", 4},    {16, "", 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(worker_count(c.cores, c.asked), c.workers)
        << c.cores << " cores, asked " << (c.asked ? c.asked : "nothing");
}

}  // namespace
