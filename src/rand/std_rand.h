// std::rand() % 3 itself, adapted to rows of draws, for a C library that
// neither copy matches. It cannot be copied or jumped, so the grid is drawn
// from it on one thread.
#pragma once

#include "row_draws.h"

class StdRand : public RowDraws {
 public:
  void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                 TextToPrefetch next) override;
};
