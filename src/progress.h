// A line on standard error that shows how far a long run has come.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
 public:
  // Shows nothing at all unless shown is true.
  Progress(std::int32_t total_rows, bool shown);

  // Called after every row: draws the line once the run has lasted a second,
  // and then at most ten times a second.
  void rows_written(std::int32_t rows);

  // Erases the line, leaving the cursor where it was before the first one.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;

  std::int32_t total_rows_;
  bool shown_;
  Clock::time_point started_;
  Clock::time_point last_drawn_;
  bool drawn_ = false;
  int drawn_width_ = 0;
};
