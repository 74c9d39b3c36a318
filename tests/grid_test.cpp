#include "grid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr CellState E = kNoState;

// The rule as one sentence: a middle cell in state c switches to (c + 2) mod 3
// unless a neighbour holds (c + 1) mod 3; otherwise the fresh draw shows. An
// empty middle cell never switches and an empty neighbour blocks nothing.
CellState rule_in_words(CellState fresh, CellState middle, CellState third) {
  if (middle == E) return fresh;
  const CellState blocker = (middle + 1) % 3;
  return fresh == blocker || third == blocker ? fresh : (middle + 2) % 3;
}

// The digit that the row layout writes for one window: a row of one cell, whose
// fresh draw is `fresh`, under a previous row whose cells 1 and 2 are the
// window's middle and third.
char laid_out(CellState fresh, CellState middle, CellState third) {
  const PackedState draws[3] = {PackedState(fresh), E, E};
  const PackedState previous[3] = {0, PackedState(middle), PackedState(third)};
  char line[3];
  lay_out_row(1, draws, previous, "\n", line);
  return line[0];
}

TEST(SwitchingRule, CasesInsideTheRow) {
  struct Case {
    CellState fresh, middle, third, written;
  };
  const Case cases[] = {
      {2, 0, 2, 2}, {0, 0, 0, 2},  // 0 switches to 2
      {1, 0, 0, 1}, {0, 0, 1, 0},  // a neighbour holds 1: the fresh draw shows
      {2, 2, 2, 1}, {0, 2, 1, 0},  // 2 switches to 1, unless a neighbour holds 0
      {1, 1, 0, 0}, {2, 1, 0, 2},  // 1 switches to 0, unless a neighbour holds 2
  };
  for (const Case& c : cases)
    EXPECT_EQ(laid_out(c.fresh, c.middle, c.third), '0' + c.written)
        << "window (" << c.fresh << ", " << c.middle << ", " << c.third << ")";
}

TEST(SwitchingRule, EveryWindowAgreesWithTheRuleInWords) {
  for (CellState fresh = 0; fresh < 3; ++fresh)
    for (CellState middle : {0, 1, 2, E})
      for (CellState third : {0, 1, 2, E})
        EXPECT_EQ(laid_out(fresh, middle, third), '0' + rule_in_words(fresh, middle, third))
            << "window (" << fresh << ", " << middle << ", " << third << ")";
}

// A row window by window: each position sees the previous row one and two
// places on, the last position nothing past the end, and the line ends with
// its last digit again and the line end it is given.
TEST(SwitchingRule, RowLayoutTakesEachWindowFromThePreviousRow) {
  const std::vector<PackedState> draws = {0, 1, 2, 0, 1, 2, E, E};
  const std::vector<PackedState> previous = {2, 0, 0, 1, 1, 2, E, E};
  std::string expected;
  for (size_t i = 0; i < 6; ++i)
    expected += char('0' + rule_in_words(draws[i], previous[i + 1], previous[i + 2]));
  expected += expected.back();
  for (const std::string line_end : {"\n", "\r\n"}) {
    std::string line(7 + line_end.size(), '?');
    lay_out_row(6, draws.data(), previous.data(), line_end, line.data());
    EXPECT_EQ(line, expected + line_end);
  }
}

std::string zero_grid(std::int32_t n, const char* line_end) {
  std::ostringstream out;
  ZeroFill(n, line_end).run(out);
  return out.str();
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
    ASSERT_LT(ZeroFill(1000, line_end).block_lines(), 1000);
    EXPECT_TRUE(zero_grid(1000, line_end.c_str()) == lines);
  }
}

// Its blocks are large enough to go to the disk without a copy, unless the
// whole grid is smaller.
TEST(ZeroFill, BlocksAreStraightWrites) {
  for (std::int32_t n : {1, 100, 723, 724, 1000, 20000, 600000}) {
    const ZeroFill fill(n);
    const std::uint64_t block = std::uint64_t(fill.block_lines()) * line_bytes(n);
    if (fill.block_lines() < n) {
      EXPECT_GE(block, kStraightWriteBytes) << "n = " << n;
      EXPECT_LT(block - line_bytes(n), kStraightWriteBytes) << "n = " << n << ": a line too many";
    } else {
      EXPECT_EQ(block, grid_file_bytes(n)) << "n = " << n;
    }
  }
}

}  // namespace
