// The rule as two lookups of a 16-byte table, for the kernels that look up
// bytes in a register (PSHUFB): filled in by the rule itself at compile time,
// and checked to show what it shows for every window. For the kernel files,
// each of whose copies is its own.
#pragma once

#include "rule.h"

namespace {

// Two tables of 16 bytes, each indexed by 4 * middle + x, for the window of a
// position (its fresh draw, the middle and the third cell above):
// - shown: the digit of what it shows for a fresh draw x when the third cell
//   does not block, as an empty one never does;
// - open: all ones where a third cell holding x does not block the middle.
//   There the position shows `shown`; elsewhere its fresh draw.
// A fresh draw is never empty, so the tables hold for draws 0 to 2.
struct RuleTables {
  PackedState shown[16];
  PackedState open[16];
};

constexpr RuleTables rule_tables() {
  RuleTables tables{};
  for (PackedState middle = 0; middle < 4; ++middle)
    for (PackedState x = 0; x < 4; ++x) {
      const int at = 4 * middle + x;
      tables.shown[at] = PackedState('0' + shown_state(x, middle, PackedState(kNoState)));
      bool blocks = false;
      for (PackedState fresh = 0; fresh < kNoState; ++fresh)
        blocks |=
            shown_state(fresh, middle, x) != shown_state(fresh, middle, PackedState(kNoState));
      tables.open[at] = blocks ? 0 : 0xff;
    }
  return tables;
}

constexpr RuleTables kRule = rule_tables();

// The lookups show what the rule shows, for every window.
constexpr bool lookups_follow_the_rule() {
  for (PackedState fresh = 0; fresh < kNoState; ++fresh)
    for (PackedState middle = 0; middle < 4; ++middle)
      for (PackedState third = 0; third < 4; ++third) {
        const PackedState looked_up = kRule.open[4 * middle + third]
                                          ? kRule.shown[4 * middle + fresh]
                                          : PackedState('0' + fresh);
        if (looked_up != '0' + shown_state(fresh, middle, third)) return false;
      }
  return true;
}
static_assert(lookups_follow_the_rule(), "the rule is not two lookups");

}  // namespace
