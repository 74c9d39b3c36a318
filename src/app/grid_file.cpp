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
#include "resume_sink.h"
#include "switching_fill.h"
#include "zero_fill.h"

namespace {

// The most bytes read back from the file at once, to be compared with the
// grid's.
constexpr std::size_t kReadBackBytes = std::size_t(1) << 20;

// A grid's run as its target decides it, worked out once before anything is
// made: standard output is written as it stands (not held, never emptied,
// cut or written at offsets, since what it already holds is not the
// program's); a regular file is held, and emptied, or gone on with from what
// it holds, or written in part in place; a file written from its start is
// cut at an end.
struct GridPlan {
  std::string path;
  std::string name;  // in messages
  bool to_standard_output;
  bool regular;
  GridRows rows;
  std::uint64_t line;
  std::uint64_t bytes;  // of the rows
  Room room;            // of the file there now
  bool reads_back;      // compares the rows with those the file holds
  bool in_place;        // the rows at their place in the file, all else kept
  std::uint64_t base;   // where the rows begin in the file
  Hold hold;
};

GridPlan plan_of(const GridTarget& target, std::int32_t n) {
  GridPlan plan;
  plan.path = target.file;
  plan.name = name_in_messages(target.file, "standard output");
  plan.to_standard_output = target.file == kStandardStream;
  plan.regular =
      !plan.to_standard_output && placement_of(target.file).placement == Placement::kWrittenBeside;
  plan.rows = target.rows.of(n);
  plan.line = line_bytes(n);
  plan.bytes = rows_bytes(n, plan.rows);
  if (!plan.to_standard_output) plan.room = room_for_replacing(target.file.c_str());
  // A file that holds nothing yet is written as any new one.
  plan.in_place = target.in_place;
  plan.reads_back = target.resume && (plan.in_place || plan.room.file_bytes > 0);
  plan.base = plan.in_place ? plan.line * std::uint64_t(plan.rows.first) : 0;
  plan.hold = {plan.reads_back || plan.in_place, !plan.in_place, plan.base, plan.bytes};
  return plan;
}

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

// The room the run needs against what there is. A file emptied gives its
// blocks back; one gone on with keeps those of the whole lines it has, at
// most; in place, the rows need only the room their bytes lack.
// Unknown room is taken as enough: a shortfall then shows as a failed write.
Failure room_for(const GridPlan& plan, std::int32_t n) {
  const Room& room = plan.room;
  std::uint64_t needed = plan.bytes;
  std::optional<std::uint64_t> free = room.free;
  std::uint64_t length = plan.base + plan.bytes;
  const char* what = "the grid needs ";
  if (plan.in_place) {
    needed -= std::min(needed, room_taken_within(plan.path.c_str(), plan.base, plan.bytes));
    if (free) *free -= std::min(*free, room.file_blocks);
    length = std::max(length, rows_bytes(n, {0, n}));
    what = "its rows need ";
  } else if (plan.reads_back) {
    const std::uint64_t kept = std::min(room.file_bytes / plan.line * plan.line, plan.bytes);
    needed -= kept;
    if (free) *free -= std::min(*free, std::min(room.file_blocks, kept));
    what = "the rest of the grid needs ";
  }
  const std::string needs = plan.name + ": " + what + bytes_in_words(needed);
  if (room.size_limit && length > *room.size_limit)
    return plan.name + ": " +
           (plan.in_place ? "the file would be " + bytes_in_words(length) + " long"
                          : "the grid needs " + bytes_in_words(length)) +
           ", but the file size limit is " + bytes_in_words(*room.size_limit);
  if (free && needed > *free) return needs + ", but only " + bytes_in_words(*free) + " are free";
  return std::nullopt;
}

// The switching fill started on as many of the plan's workers as there is
// memory for: half as many each time it runs short, down to the calling
// thread alone.
std::unique_ptr<SwitchingFill> started_switching_fill(std::int32_t n, const GridRows& rows,
                                                      int workers, BlockWrites writes,
                                                      RowDraws& draws) {
  for (;; workers /= 2) {
    try {
      const SwitchingPlan plan = switching_plan(n, workers, block_bytes_of(writes), kLineEnd,
                                                writes == BlockWrites::kAtOffsets, rows);
      return std::make_unique<SwitchingFill>(plan, draws);
    } catch (const std::bad_alloc&) {
      if (workers == 0) throw;
    }
  }
}

// Opens the grid file, held against other writers (standard output as it
// stands), and shows it to the end, which from then on cuts it to the rows
// told, where the run writes it from its start, and tells them, in the words
// that scripts have read since the first version, whatever the target. A
// regular file opens at once, under the end's lock until it is shown; a FIFO
// may wait for its reader, which an end must not wait for.
Failure open_for_the_grid(FileSink& grid_file, const GridTarget& target, const GridPlan& plan,
                          std::int32_t n, EndWatcher& ends, TargetAtAnEnd& at_an_end) {
  std::optional<EndLock> lock;
  if (plan.regular) lock.emplace(ends);
  if (target.file == kStandardStream) {
    grid_file.adopt_stream(kStandardOutput);
  } else if (!grid_file.open(target.file.c_str(), plan.hold)) {
    if (grid_file.held_by() == HeldBy::kWriter && plan.in_place)
      return plan.name + ": another program is writing some of rows " +
             std::to_string(plan.rows.first) + ":" + std::to_string(plan.rows.end) + " of it";
    if (grid_file.held_by() == HeldBy::kWriter)
      return plan.name + ": another program is writing it";
    if (grid_file.held_by() == HeldBy::kOther) return plan.name + ": another program has it open";
    return failure_of(plan.name, grid_file.error());
  }
  grid_file.keep_lines_whole(line_bytes(n));
  at_an_end.opened(grid_file, !plan.reads_back && !plan.in_place);
  return std::nullopt;
}

// What keeps the run from its target before anything is made: going on
// from or writing in place what is no regular file, or too little room.
Failure refusal_of(const GridTarget& target, const GridPlan& plan, std::int32_t n) {
  if ((target.resume || target.in_place) && !plan.regular)
    return plan.name + ": " + (target.resume ? "--resume" : "--in-place") +
           " needs a regular file, which it is not";
  if (plan.to_standard_output) return std::nullopt;
  return room_for(plan, n);
}

// A run that fails leaves the rows told, whole, and nothing after them,
// where it writes the file from its start or from a first difference
// (read_back's); a whole one gone on with, nothing after its rows either.
// In place, the file's other bytes are others'.
void cut_after_the_run(FileSink& grid_file, const GridPlan& plan, const ResumeSink* read_back,
                       bool whole, std::int32_t rows_on_file) {
  if (plan.in_place) return;
  if (!whole && (!read_back || read_back->writes_on()))
    grid_file.cut(plan.line * std::uint64_t(rows_on_file));
  if (whole && read_back && file_length(grid_file.file()).bytes > plan.bytes)
    grid_file.cut(plan.bytes);
}

// Readies the open file for the rows: in place, the file as long as the
// whole grid at least, and written from where the rows begin; the room for
// them taken where the system can.
Failure ready_for_the_rows(FileSink& grid_file, const GridPlan& plan, std::int32_t n) {
  if (plan.in_place) {
    const SystemError error = lengthen_file(grid_file.file(), rows_bytes(n, {0, n}));
    if (error != 0) return failure_of(plan.name, error);
    if (!plan.reads_back && !grid_file.write_from(plan.base))
      return failure_of(plan.name, grid_file.error());
  }
  // Going on, the room is taken once the rest is known.
  if (!plan.reads_back) grid_file.reserve(plan.bytes, plan.base);
  return std::nullopt;
}

// The words an end, or a failed write, tells after the rows the target
// holds: the command that goes on from there, where the run had one and
// could go on (from a regular file).
std::string go_on_words(const GridTarget& target, const GridPlan& plan) {
  if (target.go_on.empty() || !plan.regular) return {};
  return "to go on: " + target.go_on;
}

// A failed write's reason, and the rows the target holds then, in an end's
// words: a regular file those it was cut to, a stream the whole lines that
// reached it. A reader that has gone is told nothing more, as SIGPIPE's end
// tells it nothing.
Problem failed_write(const GridPlan& plan, const FileSink& grid_file, std::int32_t rows_on_file,
                     const std::string& go_on) {
  Problem reason = failure_of(plan.name, grid_file.error());
  if (grid_file.error() == EPIPE) return reason;
  const std::uint64_t held = grid_file.takes_writes_at() ? std::uint64_t(rows_on_file)
                                                         : grid_file.bytes_in_order() / plan.line;
  reason = std::move(reason).then_tell(plan.name + " holds " + std::to_string(held) + " of " +
                                       std::to_string(plan.rows.count()) + " rows");
  if (go_on.empty()) return reason;
  return std::move(reason).then_tell(go_on);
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
    BlockWrites writes = BlockWrites::kInOrder;
    if (plan.reads_back) {
      writes = BlockWrites::kReadBackFirst;
    } else if (plan.regular && writes_at_offsets_pay()) {
      writes = BlockWrites::kAtOffsets;
    } else if (!plan.regular && takes_writes_at_once(target.file)) {
      writes = BlockWrites::kIntoNothing;
    }
    const int workers = draws_->draws().jumping()
                            ? worker_count(usable_cores(), writes, std::getenv("CELLGRID_THREADS"))
                            : 0;
    switching_ = started_switching_fill(n, plan.rows, workers, writes, draws_->draws());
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
  if (Failure refused = refusal_of(target, plan, n)) return refused;
  // From the second reply on, keys typed are not echoed.
  Progress progress(terminal, plan.name.c_str(), plan.rows.count(),
                    target.progress && stderr_is_smart_terminal());
  GridFills fills(plan, target, n, fill);
  FileSink grid_file(plan.bytes);
  const std::size_t read_back_bytes =
      std::size_t(std::clamp<std::uint64_t>(plan.bytes, 1, kReadBackBytes));
  const std::unique_ptr<char[]> read_back(plan.reads_back ? new char[read_back_bytes] : nullptr);
  const std::string go_on = go_on_words(target, plan);
  TargetAtAnEnd at_an_end(ends, "cellgrid: " + plan.name + " holds ",
                          " of " + std::to_string(plan.rows.count()) + " rows\n" +
                              (go_on.empty() ? "" : "cellgrid: " + go_on + "\n"));
  if (Failure not_open = open_for_the_grid(grid_file, target, plan, n, ends, at_an_end))
    return not_open;
  if (Failure not_ready = ready_for_the_rows(grid_file, plan, n)) return not_ready;
  GridFileSink in_order(grid_file, plan.base);
  std::optional<ResumeSink> read_back_first;
  if (plan.reads_back)
    read_back_first.emplace(grid_file, plan.base, plan.bytes, plan.line,
                            plan.in_place ? ResumeSink::Mode::kEachDifference
                                          : ResumeSink::Mode::kOnFromTheFirstDifference,
                            read_back.get(), read_back_bytes, at_an_end);
  GridSink& F = read_back_first ? static_cast<GridSink&>(*read_back_first) : in_order;
  std::int32_t rows_on_file = 0;
  const auto rows_written = [&](std::int32_t written) {
    rows_on_file = written;
    at_an_end.rows_written(written);
    progress.rows_written(written);
  };
  const bool whole = fills.run(F, rows_written);
  if (read_back_first && read_back_first->holds_another_grid()) {
    at_an_end.closing();
    progress.clear();
    return plan.name + ": another grid is there (its row " + std::to_string(plan.rows.first) +
           " is not this one's); it is kept as it is";
  }
  cut_after_the_run(grid_file, plan, read_back_first ? &*read_back_first : nullptr, whole,
                    rows_on_file);
  at_an_end.closing();
  const bool written = grid_file.close() && whole;
  progress.clear();
  if (!written) return failed_write(plan, grid_file, rows_on_file, go_on);
  return std::nullopt;
}
