#include "picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include "console.h"
#include "disk.h"
#include "file_sink.h"
#include "grid_reader.h"
#include "input_file.h"
#include "picture.h"
#include "progress.h"

namespace {

// Packs each row's cells into pixels, four to a byte, `scale` pixels to a
// cell and `scale` picture rows to a grid row.
class PixelRows : public GridRows {
 public:
  PixelRows(PngPicture& png, std::uint32_t scale, std::int32_t n, Progress& progress,
            const std::ostream& out)
      : png_(png), scale_(scale), progress_(progress), out_(out) {
    // A whole row when rows repeat, else a piece of one at a time.
    const std::size_t row_bytes = (std::size_t(n) * scale + 3) / 4;
    packed_.resize(scale > 1 ? row_bytes : std::min<std::size_t>(row_bytes, 1 << 16));
  }

  void cells(const char* digits, std::size_t count) override {
    if (!started_) {
      if (scale_ == 1) png_.begin_row();
      started_ = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned state = unsigned(digits[i] - '0');
      for (std::uint32_t p = 0; p < scale_; ++p) {
        byte_ = (byte_ << 2) | state;
        if (++bits_in_byte_ == 4) push();
      }
    }
  }

  bool row_done(std::int32_t rows) override {
    if (bits_in_byte_ > 0) {
      byte_ <<= 2 * (4 - bits_in_byte_);
      push();
    }
    if (scale_ == 1) {
      png_.row_bytes(packed_.data(), used_);
    } else {
      for (std::uint32_t copy = 0; copy < scale_; ++copy) {
        png_.begin_row();
        png_.row_bytes(packed_.data(), used_);
      }
    }
    used_ = 0;
    started_ = false;
    progress_.rows_written(rows);
    return bool(out_);
  }

 private:
  void push() {
    packed_[used_++] = std::uint8_t(byte_);
    byte_ = 0;
    bits_in_byte_ = 0;
    if (used_ == packed_.size() && scale_ == 1) {
      png_.row_bytes(packed_.data(), used_);
      used_ = 0;
    }
  }

  PngPicture& png_;
  std::uint32_t scale_;
  Progress& progress_;
  const std::ostream& out_;
  std::vector<std::uint8_t> packed_;
  std::size_t used_ = 0;
  unsigned byte_ = 0;
  int bits_in_byte_ = 0;
  bool started_ = false;
};

// The grid file opened for reading and held against writers, or why not.
Failure open_grid(InputFile& grid_file, const std::string& grid) {
  if (grid_file.open(grid.c_str())) return std::nullopt;
  if (grid_file.held_by() == HeldBy::kWriter) return grid + ": another program is writing it";
  return failure_of(grid, grid_file.error());
}

}  // namespace

Failure write_picture_file(const std::string& grid, const std::string& picture) {
  InputFile grid_file;
  if (Failure not_open = open_grid(grid_file, grid)) return not_open;
  std::istream in(&grid_file);
  std::int32_t n = 0;
  std::string read_ahead;
  // A failed read is the system's reason, not a problem of the grid's.
  if (GridProblem problem = count_cells(in, n, read_ahead))
    return grid_file.error() ? failure_of(grid, grid_file.error()) : grid + ": " + *problem;

  // A regular file gets a whole picture or none; a FIFO or a device gets the
  // picture as it is made, since it cannot be swapped for another.
  std::string final_path;
  errno = 0;
  const Placement placement = placement_of(picture, final_path);
  if (placement == Placement::kRefused) return failure_of(picture, errno);
  if (same_file(grid_file.descriptor(), placement == Placement::kStream ? picture : final_path))
    return picture + ": that is the grid file itself; the picture needs a name of its own";

  // Every buffer is taken before anything is made, so that running short of
  // memory leaves nothing behind.
  const std::uint32_t scale = pixels_per_cell(n);
  const std::uint64_t side = std::uint64_t(n) * scale;
  FileSink picture_file;
  std::ostream F(&picture_file);
  PngPicture png(F, std::uint32_t(side), std::uint32_t(side));
  Progress progress(picture.c_str(), n, stderr_is_smart_terminal());
  PixelRows rows(png, scale, n, progress, F);

  std::string made;
  errno = 0;
  const int fd =
      placement == Placement::kStream ? open_stream(picture) : create_beside(final_path, made);
  if (fd < 0) return failure_of(picture, errno);
  picture_file.adopt(fd);
  if (!made.empty()) remove_if_ended(made.c_str());
  Failure failure;
  png.begin();
  const GridProblem problem = read_grid(in, n, rows, read_ahead);
  if (grid_file.error()) {
    failure = failure_of(grid, grid_file.error());
  } else if (problem) {
    failure = grid + ": " + *problem;
  } else if (F) {
    png.finish();
  }
  const bool written = F && picture_file.close();
  progress.clear();
  if (!failure && !written) failure = failure_of(picture, picture_file.error());
  errno = 0;
  if (!failure && !made.empty() && !replace_file(made, final_path))
    failure = failure_of(picture, errno);
  if (failure && !made.empty()) remove_file(made);
  remove_if_ended(nullptr);
  return failure;
}
