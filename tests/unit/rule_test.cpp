#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line.h"
#include "rule_in_words.h"

namespace {

constexpr CellState E = kNoState;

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
        EXPECT_EQ(laid_out(fresh, middle, third), '0' + in_words::shown(fresh, middle, third))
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
    expected += char('0' + in_words::shown(draws[i], previous[i + 1], previous[i + 2]));
  expected += expected.back();
  for (const std::string line_end : {"\n", "\r\n"}) {
    std::string line(7 + line_end.size(), '?');
    lay_out_row(6, draws.data(), previous.data(), line_end, line.data());
    EXPECT_EQ(line, expected + line_end);
  }
}

}  // namespace
