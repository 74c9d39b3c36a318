#include "picture_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

#include "console.h"
#include "disk.h"
#include "end_watcher.h"
#include "file_sink.h"
#include "grid_reader.h"
#include "input_file.h"
#include "machine.h"
#include "picture.h"
#include "progress.h"

namespace {

// A grid file that can seek, read where each piece lies by the worker that
// draws it; the first failure is kept with the system's reason.
class GridFileAt : public GridTextAtOffsets {
 public:
  GridFileAt(int file, std::int64_t start) : file_(file), start_(start) {}
  bool read_at(std::uint64_t offset, char* bytes, std::size_t count, std::size_t& got) override {
    const Transfer read = ::read_at(file_, start_ + std::int64_t(offset), bytes, count);
    got = read.bytes;
    if (read.error == 0) return true;
    int expected = 0;
    error_.compare_exchange_strong(expected, read.error);
    return false;
  }
  int error() const { return error_; }

 private:
  int file_;
  std::int64_t start_;
  std::atomic<int> error_{0};
};

// The grid file opened for reading and held against writers, or why not;
// standard input as it stands.
Failure open_grid(InputFile& grid_file, const std::string& grid) {
  if (grid == kStandardStream) {
    grid_file.adopt(kStandardInput);
    return std::nullopt;
  }
  if (grid_file.open(grid.c_str())) return std::nullopt;
  if (grid_file.held_by() == HeldBy::kWriter) return grid + ": another program is writing it";
  return failure_of(grid, grid_file.error());
}

// Where the picture goes: a regular file gets a whole picture or none; a
// FIFO or a device gets the picture as it is made, since it cannot be swapped
// for another; standard output is written as it stands, as a FIFO is. Never
// onto the grid file itself, standard output appended to it (>> Cell.txt)
// among them.
Failure place_of_picture(const std::string& picture_path, const std::string& picture, int grid,
                         Place& place) {
  const bool to_standard_output = picture_path == kStandardStream;
  place = to_standard_output ? Place{Placement::kWrittenInto} : placement_of(picture_path);
  if (place.placement == Placement::kRefused) return failure_of(picture, place.error);
  const bool replaced = place.placement == Placement::kWrittenBeside;
  const bool onto_the_grid =
      to_standard_output ? is_regular_file(kStandardOutput) && same_file(grid, kStandardOutput)
                         : same_file(grid, replaced ? place.final_path : picture_path);
  if (onto_the_grid)
    return picture + ": that is the grid file itself; the picture needs a name of its own";
  return std::nullopt;
}

// Opens the picture's file. One that is to replace the file at its place is a
// file of its own beside it, made and shown to the end as one step, so that
// no end leaves it behind; a FIFO may wait for its reader, which an end must
// not wait for.
Failure open_picture(FileSink& picture_file, const Place& place, const std::string& picture_path,
                     const std::string& picture, std::string& made,
                     std::optional<RemovedAtAnEnd>& removed_at_an_end, EndWatcher& ends) {
  const bool replaced = place.placement == Placement::kWrittenBeside;
  Opened opened{kStandardOutput};
  if (replaced) {
    EndLock lock(ends);
    opened = create_beside(place.final_path, made);
    if (opened.file >= 0) removed_at_an_end.emplace(ends, made);
  } else if (picture_path != kStandardStream) {
    opened = open_stream(picture_path);
  }
  if (opened.file < 0) return failure_of(picture, opened.error);
  if (replaced) {
    picture_file.adopt(opened.file);
  } else {
    picture_file.adopt_stream(opened.file);
  }
  return std::nullopt;
}

// The file of its own takes the picture's place when whole, and goes
// otherwise, under the end's lock, so that an end never removes a name the
// file no longer has.
Failure put_in_place(Failure failure, const std::string& made, const Place& place,
                     const std::string& picture, std::optional<RemovedAtAnEnd>& removed_at_an_end,
                     EndWatcher& ends) {
  EndLock lock(ends);
  if (!failure)
    if (const SystemError error = replace_file(made, place.final_path))
      failure = failure_of(picture, error);
  if (failure) remove_file(made);
  removed_at_an_end.reset();
  return failure;
}

// The lines of a grid file that can seek, from `start`: some of a grid's
// rows (a slice, a part) are as many as its length holds, a line cut short
// among them, to be refused as the check finds it; a whole grid's n at most,
// with anything after them refused so.
std::int32_t rows_of_file(int file, std::istream::pos_type start, std::int32_t n,
                          std::size_t line_bytes) {
  const Length length = file_length(file);
  const std::uint64_t from = std::uint64_t(std::streamoff(start));
  if (length.error != 0 || length.bytes <= from) return n;
  const std::uint64_t lines = (length.bytes - from + line_bytes - 1) / line_bytes;
  return std::int32_t(std::min<std::uint64_t>(lines, std::uint64_t(n)));
}

}  // namespace

Failure write_picture_file(const std::string& grid_path, const std::string& picture_path,
                           std::uint32_t fit, bool progress_shown, EndWatcher& ends,
                           Terminal& terminal) {
  // The names in messages.
  const std::string grid = name_in_messages(grid_path, "standard input");
  const std::string picture = name_in_messages(picture_path, "standard output");
  InputFile grid_file;
  if (Failure not_open = open_grid(grid_file, grid_path)) return not_open;
  std::istream in(&grid_file);
  std::int32_t n = 0;
  std::size_t line_bytes = 0;
  std::string read_ahead;
  // A failed read is the system's reason, not a problem of the grid's.
  if (GridProblem problem = count_cells(in, n, line_bytes, read_ahead))
    return grid_file.error() ? failure_of(grid, grid_file.error()) : grid + ": " + *problem;
  Place place;
  if (Failure refused = place_of_picture(picture_path, picture, grid_file.descriptor(), place))
    return refused;

  // Every buffer is taken before anything is made, so that running short of
  // memory leaves nothing behind. Every core compresses; the calling thread
  // reads and writes, which takes it little. On one core it does it all. A
  // regular file is read where each piece lies, a pipe or a FIFO in order.
  const std::istream::pos_type start = in.tellg();
  const bool at_offsets = start != std::istream::pos_type(-1) && read_ahead.empty();
  const unsigned cores = usable_cores();
  FileSink picture_file;
  std::ostream F(&picture_file);
  const std::int32_t grid_rows =
      at_offsets ? rows_of_file(grid_file.descriptor(), start, n, line_bytes) : n;
  GridPicture png(n, grid_rows, line_bytes, cores > 1 ? int(cores) : 0,
                  at_offsets ? GridPicture::Source::kTextAt : GridPicture::Source::kStream,
                  GridPicture::kPieceBytes, fit);
  Progress progress(terminal, picture.c_str(), grid_rows,
                    progress_shown && stderr_is_smart_terminal() &&
                        !(picture_path == kStandardStream && is_terminal(kStandardOutput)));
  GridFileAt text_at(grid_file.descriptor(), std::int64_t(start));
  png.start(at_offsets ? &text_at : nullptr);

  std::string made;
  std::optional<RemovedAtAnEnd> removed_at_an_end;
  if (Failure not_open =
          open_picture(picture_file, place, picture_path, picture, made, removed_at_an_end, ends))
    return not_open;
  Failure failure;
  const auto rows_drawn = [&progress](std::int32_t drawn) { progress.rows_written(drawn); };
  const GridProblem problem =
      at_offsets ? png.draw(text_at, F, rows_drawn) : png.draw(in, read_ahead, F, rows_drawn);
  const int read_error = grid_file.error() ? grid_file.error() : text_at.error();
  if (read_error) {
    failure = failure_of(grid, read_error);
  } else if (problem) {
    failure = grid + ": " + *problem;
  }
  const bool written = F && picture_file.close();
  progress.clear();
  if (!failure && !written) failure = failure_of(picture, picture_file.error());
  if (place.placement != Placement::kWrittenBeside) return failure;
  return put_in_place(failure, made, place, picture, removed_at_an_end, ends);
}
