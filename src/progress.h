// A line on standard error that shows how far a long run has come.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
 public:
  // Shows "Writing FILE: ..." for file, nothing at all unless shown is true.
  Progress(const char* file, std::int32_t total_rows, bool shown);

  // Called after every row: draws the line once the run has lasted a second,
  // and then at most ten times a second.
  void rows_written(std::int32_t rows);

  // Erases the line; the screen reads as if it had never been drawn.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;

  const char* file_;
  std::int32_t total_rows_;
  bool shown_;
  Clock::time_point started_;
  Clock::time_point last_drawn_;
  bool drawn_ = false;
};
