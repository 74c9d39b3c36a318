/*
 * Tests glibc's active features from widest to narrowest, or answers -1 without its header.
 */
#include "libc_x86_features.h"

#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>

int libc_x86_widest(void) {
  /* AVX512F without AVX512BW falls through to the AVX2 test. */
  if (CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW)) return 3;
  if (CPU_FEATURE_ACTIVE(AVX2)) return 2;
  return CPU_FEATURE_ACTIVE(SSE2) ? 1 : 0;
}
#else
int libc_x86_widest(void) { return -1; }
#endif
