#include "progress.h"

#include <cstdio>
#include <cstdlib>

#include "console.h"

namespace {

// A second of quiet first, then a redraw at most ten times a second. The
// tests set their own, shorter, through the environment, so that a run
// needs to last only a little to show the line.
std::chrono::milliseconds milliseconds_or(const char* variable, long otherwise) {
  const char* given = std::getenv(variable);
  char* end = nullptr;
  const long asked = given ? std::strtol(given, &end, 10) : -1;
  return std::chrono::milliseconds(given && *given && *end == '\0' && asked >= 0 ? asked
                                                                                 : otherwise);
}

}  // namespace

Progress::Progress(Terminal& terminal, const char* file, std::int32_t total_rows, bool shown)
    : terminal_(terminal),
      file_(file),
      total_rows_(total_rows),
      shown_(shown),
      quiet_start_(milliseconds_or("CELLGRID_PROGRESS_START_MS", 1000)),
      redraw_every_(milliseconds_or("CELLGRID_PROGRESS_EVERY_MS", 100)),
      started_(Clock::now()) {
  if (shown_) terminal_.quiet_keys();
}

void Progress::rows_written(std::int32_t rows) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  if (now - started_ < quiet_start_ || (drawn_ && now - last_drawn_ < redraw_every_)) return;
  const int percent = int(std::int64_t(rows) * 100 / total_rows_);
  char text[256];
  std::snprintf(text, sizeof text, "Writing %s: %d%% (%ld of %ld rows)", file_, percent, long(rows),
                long(total_rows_));
  terminal_.show_status_line(text);
  drawn_ = true;
  last_drawn_ = now;
}

void Progress::clear() {
  if (!shown_) return;
  terminal_.erase_status_line();
  shown_ = false;
  drawn_ = false;
}
