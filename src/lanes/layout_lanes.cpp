#include "layout_lanes.h"

#include "layout_lanes_kernel.h"

// The scalar code, the reference that the kernels are checked against.
void lay_out_lines_scalar(std::int32_t n, const PackedState* draws, std::size_t stride,
                          std::int32_t rows, std::string_view line_end, char* text) {
  lay_out_lines_inline(n, draws, stride, rows, line_end, text);
}
