#include "progress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "text_columns.h"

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

// Seconds as a person reads them: "8 s", "2 min 5 s", "3 h 20 min".
void time_in_words(double seconds, char* words, std::size_t size) {
  const long whole = long(seconds + 0.5);
  if (whole < 60) {
    std::snprintf(words, size, "%ld s", whole);
  } else if (whole < 3600) {
    std::snprintf(words, size, "%ld min %ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(words, size, "%ld h %ld min", whole / 3600, whole % 3600 / 60);
  }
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
  const int written = std::snprintf(text, sizeof text, "Writing %s: %d%% (%ld of %ld rows", file_,
                                    percent, long(rows), long(total_rows_));
  // The pace so far, and the time the rest takes at it.
  const double seconds = std::chrono::duration<double>(now - started_).count();
  if (rows > 0 && seconds > 0 && written > 0 && std::size_t(written) < sizeof text) {
    const double per_second = rows / seconds;
    char left[32];
    time_in_words((total_rows_ - rows) / per_second, left, sizeof left);
    std::snprintf(text + written, sizeof text - std::size_t(written), ", %.0f rows/s, %s left",
                  per_second, left);
  }
  std::strncat(text, ")", sizeof text - std::strlen(text) - 1);
  // Cut to the columns its characters take: a wide one takes two.
  std::size_t columns = 0;
  const std::string_view shown = cut_to_columns(text, terminal_.status_columns(), columns);
  terminal_.show_status_line(shown, columns);
  drawn_ = true;
  last_drawn_ = now;
}

void Progress::clear() {
  if (!shown_) return;
  terminal_.erase_status_line();
  shown_ = false;
  drawn_ = false;
}
