// What the machine offers the run, kept apart for each platform.
#pragma once

// The processors this process may run on: those of its affinity (as taskset
// or start /affinity sets it), which may be fewer than the machine has. At
// least 1.
unsigned usable_cores();
