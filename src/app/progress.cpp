#include "progress.h"

#include <cstdio>

#include "console.h"

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(Terminal& terminal, const char* file, std::int32_t total_rows, bool shown)
    : terminal_(terminal),
      file_(file),
      total_rows_(total_rows),
      shown_(shown),
      started_(Clock::now()) {
  if (shown_) terminal_.quiet_keys();
}

void Progress::rows_written(std::int32_t rows) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  if (now - started_ < kQuietStart || (drawn_ && now - last_drawn_ < kRedrawEvery)) return;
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
