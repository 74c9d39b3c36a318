// The platform's side of the early end, kept apart for each platform
// (early_end-posix.cpp, early_end-win32.cpp): what catches the end and how the
// program then ends. What the end does is the same everywhere
// (early_end.cpp).
#pragma once

#include <cstddef>

namespace early_end::trigger {

// What the trigger calls, each safe in a signal handler: the end's steps 1
// to 5 (see early_end.h), step 5 only where `tell` is true; the terminal
// alone, for a stop and a continue; and whether the thread that takes POSIX
// signals writes in order now.
struct EndActions {
  void (*end_now)(bool tell);
  void (*hand_back_terminal)();
  void (*take_up_terminal)();
  bool (*write_in_order_under_way)();
};

// Keeps the end from beginning until let_in, from the thread that runs the
// program; the two nest. An end that has begun keeps keep_out waiting.
void keep_out();
void let_in();
// Catches the end, with what it is to do, and puts the program's first
// actions back; each is called kept out.
void catch_ends(const EndActions& actions);
void release_ends();
// After a write in order has returned: an end that came during it comes now.
void after_write_in_order();
// Removes the file, safe in a signal handler.
void remove_now(const char* path);
// Writes text to standard error where that takes it at once; drops it
// otherwise.
void tell_now(const char* text, std::size_t size);

}  // namespace early_end::trigger
