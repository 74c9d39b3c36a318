// The lane kernels of both generators against their scalar rows: the same
// draws, the trailing cells of each row left alone, and the generator left
// at the same draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "glibc_lanes.h"
#include "platform_rand.h"

namespace {

using simd::Kernel;

constexpr PackedState kUntouched = 0xee;

// Row lengths: every one to 200, and around each multiple of 16 (so of 32
// and 64 too) up to a few thousand, where a transpose of 16 columns and a
// chunk of the ring end.
std::vector<std::int32_t> lengths() {
  std::vector<std::int32_t> lengths;
  for (std::int32_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::int32_t m = 208; m <= 3072; m += 16)
    for (std::int32_t n : {m - 1, m, m + 1}) lengths.push_back(n);
  return lengths;
}

// The SIMD kernels that run here, each announced.
std::vector<Kernel> kernels_here() {
  std::vector<Kernel> kernels;
  for (Kernel kernel : {Kernel::kSse2, Kernel::kAvx2}) {
    if (simd::runs(kernel)) {
      kernels.push_back(kernel);
    } else {
      std::printf("kernel %d does not run here\n", int(kernel));
    }
  }
  return kernels;
}

// `rows` rows of n from a generator that has drawn `before` already, in rows
// with two cells to spare; then the next draws, to show where it stopped.
template <typename Copy>
std::vector<PackedState> drawn_rows(std::int32_t n, std::int32_t rows, std::int32_t before) {
  Copy draws;
  std::vector<PackedState> skipped(std::size_t(before) + 1);
  draws.draw_row(skipped.data(), before);
  const std::size_t stride = std::size_t(n) + 2;
  std::vector<PackedState> out(stride * std::size_t(rows) + 64, kUntouched);
  draws.draw_rows(out.data(), rows, n, stride, {});
  draws.draw_row(out.data() + stride * std::size_t(rows), 64);
  return out;
}

TEST(GlibcLanes, RowsEqualTheScalarRows) {
  for (Kernel kernel : kernels_here()) {
    const int lanes = glibc_lanes::lanes(kernel);
    for (std::int32_t n : lengths()) {
      // Fewer rows than lanes, a whole group, and groups with a partial last.
      for (std::int32_t rows : {1, 2, lanes - 1, lanes, lanes + 1, 3 * lanes + 2}) {
        simd::force(Kernel::kScalar);
        const std::vector<PackedState> expected = drawn_rows<GlibcRand>(n, rows, 5);
        simd::force(kernel);
        ASSERT_EQ(drawn_rows<GlibcRand>(n, rows, 5), expected)
            << "kernel " << int(kernel) << ", n = " << n << ", rows = " << rows;
      }
    }
  }
}

// Its lanes hold consecutive draws, so rows of any length, from any draw on.
TEST(MsvcrtLanes, RowsEqualTheScalarRows) {
  for (Kernel kernel : kernels_here())
    for (std::int32_t n : lengths())
      for (std::int32_t before : {0, 5, 31}) {
        simd::force(Kernel::kScalar);
        const std::vector<PackedState> expected = drawn_rows<MsvcrtRand>(n, 3, before);
        simd::force(kernel);
        ASSERT_EQ(drawn_rows<MsvcrtRand>(n, 3, before), expected)
            << "kernel " << int(kernel) << ", n = " << n << ", after " << before << " draws";
      }
}

TEST(Lanes, ChoiceRunsHere) {
  EXPECT_TRUE(simd::runs(simd::chosen()));
  simd::force(Kernel::kAvx2);
  EXPECT_TRUE(simd::runs(simd::chosen()));
}

}  // namespace
