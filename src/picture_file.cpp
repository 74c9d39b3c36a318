/*
 * Turns a grid's text file into a PNG without holding the whole picture in memory. The cells are
 * counted in a first pass, which fixes the scale and the picture's side; a second pass feeds them
 * to a row packer that hands bytes to the PNG writer. Output goes to a file made beside the
 * target, which takes the target's name only after a successful close, so a failure leaves an
 * earlier picture as it was.
 */
#include "picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "console.h"
#include "disk.h"
#include "grid_reader.h"
#include "output_file.h"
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
    // At scale 1, n = 300000 needs 75000 bytes a row, which pass through a 65536-byte buffer in
    // two parts.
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
        // First pixel in the highest bits; a digit above 3 would spill into its neighbour's.
        byte_ = (byte_ << 2) | state;
        if (++bits_in_byte_ == 4) push();
      }
    }
  }

  bool row_done(std::int32_t rows) override {
    if (bits_in_byte_ > 0) {
      // Left-aligns a part-filled last byte: 9 cells at scale 57 make 513 pixels, so the 129th
      // byte holds one, shifted by 6.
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
    // A repeated row must stay whole in the buffer until row_done has written every copy.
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

std::string reason() { return errno != 0 ? std::strerror(errno) : "input/output error"; }

}  // namespace

Failure write_picture_file(const std::string& grid, const std::string& picture) {
  // Cleared so that reason() cannot report an older error.
  errno = 0;
  std::ifstream in(std::filesystem::path(grid), std::ios::binary);
  if (!in) return grid + ": " + reason();
  std::int32_t n = 0;
  // A failed read is the system's reason, not a problem of the grid's.
  if (GridProblem problem = count_cells(in, n))
    return grid + ": " + (in.bad() ? reason() : *problem);

  const std::uint32_t scale = pixels_per_cell(n);
  const std::uint64_t side = std::uint64_t(n) * scale;
  OutputFile picture_file;
  std::string made;
  errno = 0;
  const int fd = create_beside(picture, made);
  if (fd < 0) return picture + ": " + reason();
  picture_file.adopt(fd);
  remove_if_ended(made.c_str());
  Failure failure;
  {
    std::ostream F(&picture_file);
    Progress progress(picture.c_str(), n, stderr_is_smart_terminal());
    PngPicture png(F, std::uint32_t(side), std::uint32_t(side));
    PixelRows rows(png, scale, n, progress, F);
    const GridProblem problem = read_grid(in, n, rows);
    // Asked first, since a failed read may also surface as a grid problem.
    if (in.bad()) {
      failure = grid + ": " + reason();
    } else if (problem) {
      failure = grid + ": " + *problem;
    } else if (F) {
      png.finish();
    }
    const bool written = F && picture_file.close();
    progress.clear();
    // A problem with the grid takes precedence over a failed write.
    if (!failure && !written) failure = picture + ": " + std::strerror(picture_file.error());
  }
  errno = 0;
  if (!failure && !replace_file(made, picture)) failure = picture + ": " + reason();
  if (failure) remove_file(made);
  // Withdrawn only once the made file has been renamed or removed.
  remove_if_ended(nullptr);
  return failure;
}
