// What the C library found of the x86 processor when the program started,
// where it tells (glibc's <sys/platform/x86.h>, in the -posix file): asked
// in C, the language of that header, so that no C++ file has to take in its
// C boolean type.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The widest of the kernels' instruction sets that the C library found
// active: 3 for AVX-512 (F and BW), 2 for AVX2, 1 for SSE2, 0 for none, and
// -1 where it does not tell, and the processor must be asked.
int libc_x86_widest(void);

#ifdef __cplusplus
}
#endif
