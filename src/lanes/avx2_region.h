// Opens and closes a region of a file whose functions are built for AVX2,
// for GCC and for clang alike: GCC takes a target for what follows, clang an
// attribute on every function declared there. Only the AVX2 kernel files
// open one, after the headers whose code must stay for the baseline.
#pragma once

#if defined(__clang__)
#define CELLGRID_AVX2_BEGIN \
  _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#define CELLGRID_AVX2_END _Pragma("clang attribute pop")
#else
#define CELLGRID_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define CELLGRID_AVX2_END _Pragma("GCC pop_options")
#endif
