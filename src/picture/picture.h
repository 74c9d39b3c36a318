// A picture of the grid as a PNG: one square of pixels to a cell, in a
// palette of three colours, written a row at a time through zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

// The pixels a cell's square has on a side for a grid of n cells: the fewest
// that make the picture at least 512 pixels wide, but never more than 64, so
// that a grid of fewer than 8 cells makes a narrower one (320 for n = 5); one
// from n = 512 up.
std::uint32_t pixels_per_cell(std::int32_t n);

class PngPicture {
 public:
  // A picture of width by height pixels of 2 bits, each a palette index 0
  // to 2, for out. Takes all its memory, and writes nothing yet; throws
  // std::bad_alloc when there is not enough.
  PngPicture(std::ostream& out, std::uint32_t width, std::uint32_t height);
  ~PngPicture();
  PngPicture(const PngPicture&) = delete;
  PngPicture& operator=(const PngPicture&) = delete;

  // Writes the PNG's signature and header.
  void begin();
  // A row of pixels, four to a byte, first pixel in the high bits, in pieces:
  // begin_row, then its bytes, then the next row.
  void begin_row();
  void row_bytes(const std::uint8_t* bytes, std::size_t count);
  // Writes the rest of the compressed pixels and the end. The stream's state
  // tells whether every write went through.
  void finish();

 private:
  struct Deflate;
  void deflate(const std::uint8_t* bytes, std::size_t count, bool last);
  void chunk(const char type[4], const std::uint8_t* data, std::size_t size);

  std::ostream& out_;
  std::uint32_t width_, height_;
  std::unique_ptr<Deflate> deflate_;
};
