// Opens and closes a region of a file whose functions are built for a wider
// instruction set, for GCC and for clang alike: GCC takes a target for what
// follows, clang an attribute on every function declared there. Only the
// kernel files of that set open one, after the headers whose code must stay
// for the baseline. AVX-512 is its byte and halfword instructions (F and
// BW), which take in AVX2 too.
#pragma once

#if defined(__clang__)
#define CELLGRID_AVX2_BEGIN \
  _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#define CELLGRID_AVX512_BEGIN \
  _Pragma(                    \
      "clang attribute push (__attribute__((target(\"avx512f,avx512bw\"))), apply_to = function)")
#define CELLGRID_TARGET_END _Pragma("clang attribute pop")
#else
#define CELLGRID_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define CELLGRID_AVX512_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw\")")
#define CELLGRID_TARGET_END _Pragma("GCC pop_options")
#endif
