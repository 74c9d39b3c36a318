// The lane kernels of both generators against their scalar rows: the same
// draws, the trailing cells of each row left alone, and the generator left
// at the same draw. And the choice of kernels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "glibc_rand.h"
#include "jump_check.h"
#include "kernels.h"
#include "msvcrt_rand.h"

namespace {

using kernels::Set;

constexpr PackedState kUntouched = 0xee;

// Around each multiple of 16 (so of the 32 and 64 positions of the wider
// layouts too) from `from` up to a few thousand, where a transpose of 16
// columns and a chunk of the ring end.
std::vector<std::int32_t> around_sixteens(std::int32_t from, std::vector<std::int32_t> lengths) {
  for (std::int32_t m = from; m <= 3072; m += 16)
    for (std::int32_t n : {m - 1, m, m + 1}) lengths.push_back(n);
  return lengths;
}

// The SIMD kernels that run here, each announced when it does not.
std::vector<Set> sets_here() {
  std::vector<Set> sets;
  for (Set set : kernels::kSets) {
    if (set == Set::kScalar) continue;
    if (kernels::kernels_of(set)) {
      sets.push_back(set);
    } else {
      std::printf("the %s kernels do not run here\n", std::string(kernels::name_of(set)).c_str());
    }
  }
  return sets;
}

// `rows` rows of n from a generator made with the set's kernels that has
// drawn `before` already, in rows with two cells to spare; then the next
// draws, to show where it stopped.
template <typename Copy>
std::vector<PackedState> drawn_rows(Set set, std::int32_t n, std::int32_t rows,
                                    std::int32_t before) {
  EXPECT_TRUE(kernels::choose(set));
  Copy draws;
  std::vector<PackedState> skipped(std::size_t(before) + 1);
  draw_row(draws, skipped.data(), before);
  const std::size_t stride = std::size_t(n) + 2;
  std::vector<PackedState> out(stride * std::size_t(rows) + 64, kUntouched);
  draws.draw_rows(out.data(), rows, n, stride, {});
  draw_row(draws, out.data() + stride * std::size_t(rows), 64);
  return out;
}

// glibc's rows go to the lanes from GlibcRand::kLaneCells cells on: every
// length in the first stretch of 64 there, so every tail of a group of 32
// columns, and then around the multiples of 16.
TEST(GlibcLanes, RowsEqualTheScalarRows) {
  std::vector<std::int32_t> lengths;
  for (std::int32_t n = GlibcRand::kLaneCells; n < GlibcRand::kLaneCells + 64; ++n)
    lengths.push_back(n);
  lengths = around_sixteens(GlibcRand::kLaneCells + 64, lengths);
  const Set before = kernels::chosen().set;
  for (Set set : sets_here()) {
    const int lanes = kernels::kernels_of(set)->glibc_lanes;
    for (std::int32_t n : lengths) {
      // Fewer rows than lanes, a whole group, and groups with a partial last.
      for (std::int32_t rows : {2, lanes - 1, lanes, lanes + 1, 3 * lanes + 2}) {
        const std::vector<PackedState> expected = drawn_rows<GlibcRand>(Set::kScalar, n, rows, 5);
        ASSERT_EQ(drawn_rows<GlibcRand>(set, n, rows, 5), expected)
            << kernels::name_of(set) << ", n = " << n << ", rows = " << rows;
      }
    }
  }
  kernels::choose(before);
}

// Its lanes hold consecutive draws, so rows of any length, from any draw on.
TEST(MsvcrtLanes, RowsEqualTheScalarRows) {
  std::vector<std::int32_t> lengths;
  for (std::int32_t n = 0; n <= 200; ++n) lengths.push_back(n);
  lengths = around_sixteens(208, lengths);
  const Set in_use = kernels::chosen().set;
  for (Set set : sets_here())
    for (std::int32_t n : lengths)
      for (std::int32_t before : {0, 5, 31}) {
        const std::vector<PackedState> expected =
            drawn_rows<MsvcrtRand>(Set::kScalar, n, 3, before);
        ASSERT_EQ(drawn_rows<MsvcrtRand>(set, n, 3, before), expected)
            << kernels::name_of(set) << ", n = " << n << ", after " << before << " draws";
      }
  kernels::choose(in_use);
}

// Whether each set runs here, as the compiler's runtime asks the processor.
struct SetHere {
  const char* name;
  Set set;
  bool runs;
  int glibc_lanes;
};
std::vector<SetHere> sets_as_the_compiler_sees_them() {
#if defined(CELLGRID_SIMD_X86)
  __builtin_cpu_init();
  const bool sse2 = __builtin_cpu_supports("sse2");
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
  const bool sse2 = false, avx2 = false, avx512 = false;
#endif
  return {{"scalar", Set::kScalar, true, 1},
          {"sse2", Set::kSse2, sse2, 4},
          {"avx2", Set::kAvx2, avx2, 8},
          {"avx512", Set::kAvx512, avx512, 16}};
}

// The program uses the widest set this processor runs: on x86, SSE2 at
// least, and AVX2 and AVX-512 exactly where the processor says it has them.
TEST(Kernels, ChosenAreTheWidestThatRunHere) {
  const kernels::Kernels& chosen = kernels::chosen();
  Set widest = Set::kScalar;
  for (const SetHere& here : sets_as_the_compiler_sees_them()) {
    SCOPED_TRACE(here.name);
    const kernels::Kernels* of_set = kernels::kernels_of(here.set);
    EXPECT_EQ(of_set != nullptr, here.runs);
    if (!of_set) continue;
    widest = here.set;
    EXPECT_EQ(of_set->set, here.set);
    EXPECT_EQ(of_set->glibc_lanes, here.glibc_lanes);
    EXPECT_EQ(of_set->draw_msvcrt != nullptr, here.set != Set::kScalar);
  }
  EXPECT_EQ(chosen.set, widest);
#if defined(CELLGRID_SIMD_X86)
  EXPECT_NE(chosen.set, Set::kScalar);
#endif
}

// A set is taken by name exactly where the processor says it runs; one that
// does not run here is refused, and the one in use stays; an unknown name
// is no set.
TEST(Kernels, NamedSetIsTakenWhereItRunsHere) {
  const Set before = kernels::chosen().set;
  for (const SetHere& c : sets_as_the_compiler_sees_them()) {
    SCOPED_TRACE(c.name);
    kernels::choose(Set::kScalar);
    EXPECT_EQ(kernels::choose_named(c.name),
              c.runs ? kernels::Asked::kTaken : kernels::Asked::kNotHere);
    EXPECT_EQ(kernels::chosen().set, c.runs ? c.set : Set::kScalar);
  }
  EXPECT_EQ(kernels::choose_named("AVX2"), kernels::Asked::kUnknown);
  EXPECT_EQ(kernels::choose_named(""), kernels::Asked::kUnknown);
  kernels::choose(before);
}

}  // namespace
