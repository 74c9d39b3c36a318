#include "libc_x86_features.h"

// The Windows runtime does not tell: the processor is asked.
int libc_x86_widest(void) { return -1; }
