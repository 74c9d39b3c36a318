#include "zero_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocations.h"
#include "file_sink.h"
#include "memory_sink.h"

namespace {

std::string zero_grid(std::int32_t n, const char* line_end) {
  MemorySink out;
  EXPECT_TRUE(ZeroFill(n, kStraightWriteBytes, line_end).run(out));
  return out.text();
}

TEST(ZeroFill, WritesNLinesOfNPlusOneZeros) {
  for (const std::string line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(line_end.size() == 1 ? "LF" : "CR LF");
    EXPECT_EQ(zero_grid(0, line_end.c_str()), "");
    EXPECT_EQ(zero_grid(1, line_end.c_str()), "00" + line_end);
    EXPECT_EQ(zero_grid(3, line_end.c_str()),
              "0000" + line_end + "0000" + line_end + "0000" + line_end);
    // Several blocks of lines, the last one short.
    std::string lines;
    for (int k = 0; k < 1000; ++k) lines += std::string(1001, '0') + line_end;
    EXPECT_TRUE(zero_grid(1000, line_end.c_str()) == lines);
  }
}

// Every write but the last is of the one size asked, at least the size the
// sink takes without a copy, so that each begins at a multiple of it, in a
// line or not; the last ends the text; and the rows told are those whole
// after each write, told once each time they grow.
TEST(ZeroFill, WritesAreOfOneSizeAtItsMultiples) {
  constexpr std::size_t kWrite = 2 * kStraightWriteBytes;
  for (std::int32_t n : {1, 100, 723, 724, 1000, 20000}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    MemorySink out;
    std::vector<std::int32_t> told;
    EXPECT_TRUE(ZeroFill(n, kWrite).run(out, [&](std::int32_t rows) { told.push_back(rows); }));
    const std::vector<std::size_t> sizes = out.sizes();
    const std::uint64_t line = line_bytes(n);
    ASSERT_EQ(out.text().size(), std::uint64_t(n) * line_bytes(n));
    ASSERT_FALSE(sizes.empty());
    std::uint64_t written = 0;
    std::vector<std::int32_t> whole;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      if (k + 1 < sizes.size()) {
        EXPECT_EQ(sizes[k], kWrite) << "write " << k;
      }
      written += sizes[k];
      if (whole.empty() || std::int32_t(written / line) > whole.back())
        whole.push_back(std::int32_t(written / line));
    }
    EXPECT_LE(sizes.back(), kWrite);
    EXPECT_EQ(told, whole);
    EXPECT_EQ(told.back(), n);
  }
}

// Any rows of the zero grid, in blocks or in one: those rows of the whole.
TEST(ZeroFill, RowsOfTheGridAreThoseOfTheWholeText) {
  const std::int32_t n = 700;
  const std::string whole = zero_grid(n, "\n");
  for (const GridRows rows : {GridRows{0, 0}, GridRows{0, 1}, GridRows{699, 700}, GridRows{13, 600},
                              GridRows{700, 700}, GridRows{5, INT32_MAX}})
    for (std::size_t block_bytes : {std::size_t(1), kStraightWriteBytes}) {
      SCOPED_TRACE(std::to_string(rows.first) + ":" + std::to_string(rows.end));
      MemorySink out;
      std::int32_t told = 0;
      EXPECT_TRUE(ZeroFill(n, block_bytes, "\n", rows).run(out, [&](std::int32_t r) { told = r; }));
      const GridRows of_grid = rows.of(n);
      EXPECT_TRUE(out.text() == whole.substr(std::size_t(of_grid.first) * 702,
                                             std::size_t(of_grid.count()) * 702));
      EXPECT_EQ(told, of_grid.count());
    }
}

// The zero grid's writes take no memory, in one write or in many.
TEST(ZeroFill, WritingTakesNoMemory) {
  const std::int32_t n = 700;
  for (const std::size_t block_bytes : {std::size_t(1000), kStraightWriteBytes}) {
    const ZeroFill zero(n, block_bytes);
    CountingSink sink(false);
    std::int32_t told = 0;
    const auto rows_written = [&told](std::int32_t rows) { told = rows; };
    bool whole = false;
    EXPECT_EQ(allocations_during([&] { whole = zero.run(sink, rows_written); }), 0)
        << block_bytes << " bytes a write";
    EXPECT_TRUE(whole);
    EXPECT_EQ(told, n);
    EXPECT_EQ(sink.bytes(), std::uint64_t(n) * line_bytes(n));
  }
}

}  // namespace
