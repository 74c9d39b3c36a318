#include "grid_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "console.h"
#include "disk.h"
#include "file_sink.h"
#include "grid_file_sink.h"
#include "line.h"
#include "machine.h"
#include "platform_rand.h"
#include "progress.h"
#include "switching_fill.h"
#include "zero_fill.h"

namespace {

// A count of bytes as a person reads it: exact, then in binary units.
std::string bytes_in_words(std::uint64_t bytes) {
  const std::string exact = std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return exact;
  double size = double(bytes) / 1024;
  int unit = 0;
  for (; size >= 1024 && unit < 5; ++unit) size /= 1024;
  char readable[32];
  std::snprintf(readable, sizeof readable, " (%.1f %s)", size, kUnits[unit]);
  return exact + readable;
}

// Unknown room is taken as enough: a shortfall then shows as a failed write.
Failure room_for(const char* file, std::uint64_t needed) {
  const Room room = room_for_replacing(file);
  const std::string needs = std::string(file) + ": the grid needs " + bytes_in_words(needed);
  if (room.size_limit && needed > *room.size_limit)
    return needs + ", but the file size limit is " + bytes_in_words(*room.size_limit);
  if (room.free && needed > *room.free)
    return needs + ", but only " + bytes_in_words(*room.free) + " are free";
  return std::nullopt;
}

// The switching fill started on as many of the plan's workers as there is
// memory for: half as many each time it runs short, down to the calling
// thread alone.
std::unique_ptr<SwitchingFill> started_switching_fill(std::int32_t n, const GridRows& rows,
                                                      int workers, bool at_offsets,
                                                      RowDraws& draws) {
  for (;; workers /= 2) {
    try {
      const SwitchingPlan plan = switching_plan(
          n, workers, at_offsets ? kBlockBytesAtOffsets : kBlockBytes, kLineEnd, at_offsets, rows);
      return std::make_unique<SwitchingFill>(plan, draws);
    } catch (const std::bad_alloc&) {
      if (workers == 0) throw;
    }
  }
}

// Opens the grid file, held against other writers (standard output as it
// stands), and shows it to the end, which from then on cuts it to the rows
// told and tells them, in the words that scripts have read since the first
// version, whatever the target. A regular file opens at once, under the
// end's lock until it is shown; a FIFO may wait for its reader, which an end
// must not wait for.
Failure open_for_the_grid(FileSink& grid_file, const GridTarget& target, const std::string& name,
                          bool regular, std::int32_t n, EndWatcher& ends,
                          TargetAtAnEnd& at_an_end) {
  std::optional<EndLock> lock;
  if (regular) lock.emplace(ends);
  if (target.file == kStandardStream) {
    grid_file.adopt_stream(kStandardOutput);
  } else if (!grid_file.open(target.file.c_str())) {
    if (grid_file.held_by() == HeldBy::kWriter) return name + ": another program is writing it";
    if (grid_file.held_by() == HeldBy::kOther) return name + ": another program has it open";
    return failure_of(name, grid_file.error());
  }
  grid_file.keep_lines_whole(line_bytes(n));
  at_an_end.opened(grid_file);
  return std::nullopt;
}

// A failed write's reason, and the rows the target holds then, in an end's
// words: a regular file those it was cut to, a stream the whole lines that
// reached it. A reader that has gone is told nothing more, as SIGPIPE's end
// tells it nothing.
Problem failed_write(const std::string& name, const FileSink& grid_file, bool regular,
                     std::int32_t rows_on_file, std::int32_t n, std::int32_t rows) {
  Problem reason = failure_of(name, grid_file.error());
  if (grid_file.error() == EPIPE) return reason;
  const std::uint64_t held =
      regular ? std::uint64_t(rows_on_file) : grid_file.bytes_in_order() / line_bytes(n);
  return std::move(reason).then_tell(name + " holds " + std::to_string(held) + " of " +
                                     std::to_string(rows) + " rows");
}

// A grid's run as its target decides it, worked out once before anything is
// made: standard output is written as it stands (not held, never emptied,
// cut or written at offsets, since what it already holds is not the
// program's); a regular file is held, emptied, and cut at an end.
struct GridPlan {
  std::string name;  // in messages
  bool to_standard_output;
  bool regular;
  GridRows rows;
  std::uint64_t bytes;
};

GridPlan plan_of(const GridTarget& target, std::int32_t n) {
  GridPlan plan;
  plan.name = name_in_messages(target.file, "standard output");
  plan.to_standard_output = target.file == kStandardStream;
  plan.regular =
      !plan.to_standard_output && placement_of(target.file).placement == Placement::kWrittenBeside;
  plan.rows = target.rows.of(n);
  plan.bytes = rows_bytes(n, plan.rows);
  return plan;
}

// The fill of a grid, with all its memory, made before the file is opened;
// the copy of rand() is checked on a thread of its own meanwhile, while this
// one starts the workers and opens the file (row "Switching, default
// workers, taskset -c 0-14, against the reserved floor").
class GridFills {
 public:
  GridFills(const GridPlan& plan, const GridTarget& target, std::int32_t n, Fill fill) {
    // No rows, no fill: an empty slice takes no row's memory.
    if (plan.rows.count() == 0) return;
    if (fill == Fill::kZero) {
      // Writes of 1 MiB at offsets that are multiples of it, whatever a
      // line's length: blocks of whole lines, of 2 MiB and of 1 MiB, which
      // begin and end within pages, took longer (row "Zero mode, against
      // the reserved floor").
      zero_.emplace(n, std::size_t(1) << 20, kLineEnd, plan.rows);
      return;
    }
    // Blocks of rows go to workers when the draws can jump to them; the
    // workers start on them while the file is opened and the copy of rand()
    // is checked. Into a regular file they write their blocks themselves.
    draws_.emplace(std::uint64_t(plan.rows.end) * std::uint64_t(n), target.seed);
    if (draws_->unchecked() &&
        check_beside_.start(1, [this](int) { agrees_ = draws_->check(); }) < 1)
      agrees_ = draws_->check();
    const bool at_offsets = plan.regular && writes_at_offsets_pay();
    const int workers =
        draws_->draws().jumping()
            ? worker_count(usable_cores(), at_offsets, std::getenv("CELLGRID_THREADS"),
                           !plan.regular && takes_writes_at_once(target.file))
            : 0;
    switching_ = started_switching_fill(n, plan.rows, workers, at_offsets, draws_->draws());
  }

  // Nothing is written before the copy of rand() is known to agree with
  // it; a copy that does not is dropped with all that was drawn from it, and
  // rand() itself draws the grid on this thread, as the draws then are.
  bool run(GridSink& F, const RowsWritten& rows_written) {
    check_beside_.join();
    if (zero_) return zero_->run(F, rows_written);
    if (!switching_) return true;
    draws_->confirm(agrees_);
    return switching_->write(F, draws_->draws(), rows_written);
  }

 private:
  std::optional<ZeroFill> zero_;
  std::optional<PlatformDraws> draws_;
  std::unique_ptr<SwitchingFill> switching_;
  bool agrees_ = true;
  // Last, so that the check has ended before the draws it reads go.
  WorkerThreads check_beside_;
};

}  // namespace

Failure write_grid_file(const GridTarget& target, std::int32_t n, Fill fill, EndWatcher& ends,
                        Terminal& terminal) {
  // An incorrect choice writes no rows: an old grid is kept as it is, and
  // only where there is none is the file created, empty.
  if (fill == Fill::kIncorrect) {
    if (target.file == kStandardStream) return std::nullopt;
    if (const SystemError error = create_if_absent(target.file.c_str()))
      return failure_of(target.file, error);
    return std::nullopt;
  }
  const GridPlan plan = plan_of(target, n);
  // From the second reply on, keys typed are not echoed.
  Progress progress(terminal, plan.name.c_str(), plan.rows.count(),
                    target.progress && stderr_is_smart_terminal());
  if (!plan.to_standard_output)
    if (Failure no_room = room_for(target.file.c_str(), plan.bytes)) return no_room;
  GridFills fills(plan, target, n, fill);
  FileSink grid_file(plan.bytes);
  TargetAtAnEnd at_an_end(ends, "cellgrid: " + plan.name + " holds ",
                          " of " + std::to_string(plan.rows.count()) + " rows\n");
  if (Failure not_open =
          open_for_the_grid(grid_file, target, plan.name, plan.regular, n, ends, at_an_end))
    return not_open;
  grid_file.reserve(plan.bytes);
  GridFileSink F(grid_file);
  std::int32_t rows_on_file = 0;
  const auto rows_written = [&](std::int32_t written) {
    rows_on_file = written;
    at_an_end.rows_written(written);
    progress.rows_written(written);
  };
  const bool whole = fills.run(F, rows_written);
  // A run that fails leaves the rows told, whole, and nothing after them.
  if (!whole) grid_file.cut(line_bytes(n) * std::uint64_t(rows_on_file));
  at_an_end.closing();
  const bool written = grid_file.close() && whole;
  progress.clear();
  if (!written)
    return failed_write(plan.name, grid_file, grid_file.takes_writes_at(), rows_on_file, n,
                        plan.rows.count());
  return std::nullopt;
}
