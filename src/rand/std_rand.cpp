/*
 * Fills rows one draw at a time from std::rand(), whose state lies in the C library, not in this
 * object.
 */
#include "std_rand.h"

#include <cstdlib>

void StdRand::draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                        TextToPrefetch /*next*/) {
  for (std::int32_t k = 0; k < rows; ++k, out += stride)
    for (std::int32_t i = 0; i < n; ++i) out[i] = PackedState(unsigned(std::rand()) % 3);
}
