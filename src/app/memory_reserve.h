// Memory kept back for the refusal of no memory: the C++ runtime takes some
// to throw std::bad_alloc, and at a tight limit it may have none of its own.
#pragma once

// Takes the reserve, for the whole run: the first allocation that fails
// gives it back and is tried again, which may then be enough; where it is
// not, std::bad_alloc is thrown, and the runtime has the memory given back
// to throw it. False when there is not even the reserve.
bool keep_memory_for_the_refusal();
