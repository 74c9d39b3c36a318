// The lines of a block of rows laid out from their draws by the rule
// (shown_state): 64 positions at a time with AVX-512, 32 with AVX2, 16 with
// SSE2, one at a time in the scalar code. See Kernels::lay_out_lines; the
// AVX2 and AVX-512 ones are called only where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rule.h"

void lay_out_lines_scalar(std::int32_t n, const PackedState* draws, std::size_t stride,
                          std::int32_t rows, std::string_view line_end, char* text);
void lay_out_lines_sse2(std::int32_t n, const PackedState* draws, std::size_t stride,
                        std::int32_t rows, std::string_view line_end, char* text);
void lay_out_lines_avx2(std::int32_t n, const PackedState* draws, std::size_t stride,
                        std::int32_t rows, std::string_view line_end, char* text);
void lay_out_lines_avx512(std::int32_t n, const PackedState* draws, std::size_t stride,
                          std::int32_t rows, std::string_view line_end, char* text);
