#include "grid.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "full_stream.h"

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

// Runs a fill on fixed draws with big enough buffers.
struct FillRun {
  explicit FillRun(std::int32_t n)
      : n(n), cellmass(row_buffer_cells(n)), line(zero_block_chars(n)) {}
  void switching(const std::vector<CellState>& draws, std::ostream& out) {
    switching_fill(
        n, cellmass.data(), line.data(), [&] { return draws.at(drawn++); }, out);
  }
  std::int32_t n;
  std::vector<CellState> cellmass;
  std::vector<char> line;
  size_t drawn = 0;
};

std::string switching_grid(std::int32_t n, const std::vector<CellState>& draws,
                           size_t* drawn = nullptr) {
  FillRun run(n);
  std::ostringstream out;
  run.switching(draws, out);
  if (drawn) *drawn = run.drawn;
  return out.str();
}

std::string zero_grid(std::int32_t n) {
  FillRun run(n);
  std::ostringstream out;
  zero_fill(n, run.cellmass.data(), run.line.data(), out);
  return out.str();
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
    EXPECT_EQ(switch_cell(c.fresh, c.middle, c.third), c.written)
        << "window (" << c.fresh << ", " << c.middle << ", " << c.third << ")";
}

TEST(SwitchingRule, EveryWindowAgreesWithTheRuleInWords) {
  for (CellState fresh = 0; fresh < 3; ++fresh)
    for (CellState middle : {0, 1, 2, E})
      for (CellState third : {0, 1, 2, E}) {
        const CellState expected = rule_in_words(fresh, middle, third);
        EXPECT_EQ(switch_cell(fresh, middle, third), expected)
            << "window (" << fresh << ", " << middle << ", " << third << ")";
        EXPECT_EQ(grid_detail::kSwitchedDigits.digit[fresh][middle][third], '0' + expected)
            << "digit for (" << fresh << ", " << middle << ", " << third << ")";
        // The row layout of the threaded fill, which works the rule out without branches.
        const PackedState draws[3] = {PackedState(fresh), E, E};
        const PackedState previous[3] = {0, PackedState(middle), PackedState(third)};
        char line[2];
        lay_out_row(1, draws, previous, line);
        EXPECT_EQ(line[0], '0' + expected)
            << "row layout for (" << fresh << ", " << middle << ", " << third << ")";
      }
}

TEST(ZeroFill, WritesNLinesOfNPlusOneZeros) {
  EXPECT_EQ(zero_grid(0), "");
  EXPECT_EQ(zero_grid(1), "00\n");
  EXPECT_EQ(zero_grid(3), "0000\n0000\n0000\n");
  // Several blocks of lines, the last one short.
  std::string lines;
  for (int k = 0; k < 1000; ++k) lines += std::string(1001, '0') + "\n";
  ASSERT_LT(zero_block_lines(1000), 1000u);
  EXPECT_TRUE(zero_grid(1000) == lines);
}

// Worked by hand: the first row shows its draws, the window at i sees the
// previous row's draws at i + 1 and i + 2, the last position never switches,
// and each line ends with its last value again.
TEST(SwitchingFill, FourByFourByHand) {
  const std::vector<CellState> draws = {
      2, 0, 0, 1,  // first row: nothing ahead has been drawn
      0, 1, 1, 1,  // (0,0,0) -> 2; (1,0,1) blocked; (1,1,E) -> 0; last shows 1
      2, 1, 2, 2,  // (2,1,1) blocked; (1,1,1) -> 0; (2,1,E) blocked; last 2
      1, 2, 1, 0,  // (1,1,2) blocked; (2,2,2) -> 1; (1,2,E) -> 1; last 0
  };
  size_t drawn = 0;
  EXPECT_EQ(switching_grid(4, draws, &drawn),
            "20011\n"
            "21011\n"
            "20222\n"
            "11100\n");
  EXPECT_EQ(drawn, draws.size());
}

TEST(SwitchingFill, SmallCounts) {
  EXPECT_EQ(switching_grid(0, {}), "");
  EXPECT_EQ(switching_grid(1, {2}), "22\n");
  // Position 0 of the second row sees only the middle cell; the third is past the end.
  EXPECT_EQ(switching_grid(2, {1, 0, 0, 2}), "100\n222\n");
}

// The fill against the rule applied to a whole grid of draws at once.
TEST(SwitchingFill, AgreesWithTheRuleOnRandomDraws) {
  for (std::int32_t n : {3, 17, 64}) {
    std::mt19937 generator{std::uint32_t(n)};
    std::vector<CellState> draws(size_t(n) * size_t(n));
    for (CellState& draw : draws) draw = CellState(generator() % 3);

    std::string expected;
    for (std::int32_t k = 0; k < n; ++k) {
      auto previous = [&](std::int32_t i) {
        return k > 0 && i < n ? draws[size_t(k - 1) * n + i] : E;
      };
      CellState written = 0;
      for (std::int32_t i = 0; i < n; ++i) {
        written = rule_in_words(draws[size_t(k) * n + i], previous(i + 1), previous(i + 2));
        expected += char('0' + written);
      }
      expected += char('0' + written);
      expected += '\n';
    }
    EXPECT_EQ(switching_grid(n, draws), expected) << "n = " << n;
  }
}

TEST(Fills, StopAtTheFirstRowTheStreamRefuses) {
  const std::int32_t n = 5;
  const size_t line_bytes = 7;
  std::vector<CellState> draws(25, 1);
  FillRun run(n);
  FullAfter disk(2 * line_bytes + 3);
  std::ostream out(&disk);
  std::vector<std::int32_t> reported;
  switching_fill(
      n, run.cellmass.data(), run.line.data(), [&] { return draws.at(run.drawn++); }, out,
      [&](std::int32_t rows) { reported.push_back(rows); });
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(run.drawn, 3u * n) << "no draws after the row that failed";
  EXPECT_EQ(reported, (std::vector<std::int32_t>{1, 2}));

  // The zero grid goes in blocks of lines: the whole of this one, or nothing.
  FullAfter zero_disk(n * line_bytes - 1);
  std::ostream zero_out(&zero_disk);
  reported.clear();
  zero_fill(n, run.cellmass.data(), run.line.data(), zero_out,
            [&](std::int32_t rows) { reported.push_back(rows); });
  EXPECT_TRUE(zero_out.bad());
  EXPECT_TRUE(reported.empty());

  // Room for a block and a bit: the first block is reported, then it stops.
  const std::int32_t big = 1000;
  FillRun big_run(big);
  const std::uint64_t block_lines = zero_block_lines(big);
  FullAfter big_disk(size_t((block_lines + 10) * line_buffer_chars(big)));
  std::ostream big_out(&big_disk);
  reported.clear();
  zero_fill(big, big_run.cellmass.data(), big_run.line.data(), big_out,
            [&](std::int32_t rows) { reported.push_back(rows); });
  EXPECT_TRUE(big_out.bad());
  EXPECT_EQ(reported, (std::vector<std::int32_t>{std::int32_t(block_lines)}));
}

}  // namespace
