// Halfwords below 32768 mod 3, 8 (SSE2), 16 (AVX2) or 32 (AVX-512) at a
// time, in two operations. For h = 3q + r, h * 21846 mod 2^16 is
// r * 21846 + 2q, and 2q is below 21846: so it is below 21846 for a
// remainder of 0, below 43692 for 1, and above for 2. Times 3, its top
// halfword is the remainder. For the kernel files, after their intrinsics;
// each copy is their own.
#pragma once

#include <immintrin.h>

namespace {

inline __m128i halfword_remainders(__m128i h) {
  return _mm_mulhi_epu16(_mm_mullo_epi16(h, _mm_set1_epi16(21846)), _mm_set1_epi16(3));
}

__attribute__((target("avx2"))) inline __m256i halfword_remainders(__m256i h) {
  return _mm256_mulhi_epu16(_mm256_mullo_epi16(h, _mm256_set1_epi16(21846)), _mm256_set1_epi16(3));
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i halfword_remainders(__m512i h) {
  return _mm512_mulhi_epu16(_mm512_mullo_epi16(h, _mm512_set1_epi16(21846)), _mm512_set1_epi16(3));
}

}  // namespace
