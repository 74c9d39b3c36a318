// The one place that chooses the SIMD kernels: a table of their entry points,
// filled once with the widest set that this build has and this processor
// runs, and read by every generator and fill when it is made. Kernels for a
// wider set are built for that set alone, in files of their own, and called
// only through the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "glibc_lanes.h"
#include "rule.h"

namespace kernels {

// SSE2 is the baseline of every x86-64 and of the 32-bit build with -msse2;
// AVX2, and AVX-512 (F and BW), are used where the processor has them. Other
// processors take the scalar code, the reference that the kernels are
// checked against.
enum class Set { kScalar, kSse2, kAvx2, kAvx512 };
constexpr Set kSets[] = {Set::kScalar, Set::kSse2, Set::kAvx2, Set::kAvx512};

// The set's name, as CELLGRID_KERNELS gives it: "scalar", "sse2", "avx2" or
// "avx512".
std::string_view name_of(Set set);

struct Kernels {
  Set set;
  // The rows that glibc's generator draws side by side in a group, and the
  // kernel that does it; 1 and none for the scalar code.
  int glibc_lanes;
  void (*draw_glibc_rows)(const glibc_lanes::Rows& rows);
  // Draws of the Windows runtime's generator in steps of 32: as many of n as
  // whole steps hold, from the state (the last output's x), which is left at
  // the x of the last one drawn; returns how many were drawn. None for the
  // scalar code.
  std::int32_t (*draw_msvcrt)(std::uint32_t& state, PackedState* out, std::int32_t n);
  // The lines of a block of rows from their draws, by the rule: draws holds
  // the row before the block, then its `rows` rows, `stride` cells apart,
  // each n cells and two with no state; the lines go one after another into
  // text.
  void (*lay_out_lines)(std::int32_t n, const PackedState* draws, std::size_t stride,
                        std::int32_t rows, std::string_view line_end, char* text);
};

// The kernels in use.
const Kernels& chosen();

// The kernels of a set, or null where this build lacks them or this processor
// cannot run them: for the tests and the benchmark, which compare the sets.
const Kernels* kernels_of(Set set);

// The one seam for the tests and the benchmark: from now on chosen() is the
// set's kernels. False, and nothing changed, where they do not run here.
// Generators and fills made before keep the kernels they were made with.
bool choose(Set set);

// The kernels asked for by name, as CELLGRID_KERNELS names them, before
// anything is made: taken where they run here.
enum class Asked { kTaken, kUnknown, kNotHere };
Asked choose_named(std::string_view name);

}  // namespace kernels
