// A line on standard error that shows how far a long run has come.
#pragma once

#include <chrono>
#include <cstdint>

#include "console.h"

class Progress {
 public:
  // Shows "Writing FILE: ..." for file on the terminal, nothing at all
  // unless shown is true; from now on keys typed are not echoed (see
  // quiet_keys).
  Progress(Terminal& terminal, const char* file, std::int32_t total_rows, bool shown);
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Called after every block of rows: draws the line once the run has lasted
  // a second, and then at most ten times a second.
  void rows_written(std::int32_t rows);

  // Erases the line, the screen as if it had never been drawn, and echoes
  // keys again.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;

  Terminal& terminal_;
  const char* file_;
  std::int32_t total_rows_;
  bool shown_;
  const Clock::duration quiet_start_;
  const Clock::duration redraw_every_;
  Clock::time_point started_;
  Clock::time_point last_drawn_;
  bool drawn_ = false;
};
