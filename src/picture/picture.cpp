#include "picture.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <vector>

namespace {

// Viridis' ends and middle: told apart with any kind of colour blindness and
// in grey, 0 the darkest.
constexpr std::uint8_t kPalette[] = {0x44, 0x01, 0x54, 0x21, 0x91, 0x8c, 0xfd, 0xe7, 0x25};

// Compressed pixels go out in chunks of this size.
constexpr std::size_t kChunkBytes = 1 << 16;

// Level 1 with run-length matches: measured fastest at a size within a few
// per cent of the default level's on switching grids.
constexpr int kLevel = 1;
constexpr int kStrategy = Z_RLE;

void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = std::uint8_t(value >> 24);
  at[1] = std::uint8_t(value >> 16);
  at[2] = std::uint8_t(value >> 8);
  at[3] = std::uint8_t(value);
}

}  // namespace

std::uint32_t pixels_per_cell(std::int32_t n) {
  if (n >= 512) return 1;
  return std::min<std::uint32_t>(64, (512 + std::uint32_t(n) - 1) / std::uint32_t(n));
}

struct PngPicture::Deflate {
  z_stream stream{};
  std::uint8_t out[kChunkBytes];
};

PngPicture::PngPicture(std::ostream& out, std::uint32_t width, std::uint32_t height)
    : out_(out), width_(width), height_(height), deflate_(std::make_unique<Deflate>()) {
  if (deflateInit2(&deflate_->stream, kLevel, Z_DEFLATED, 15, 9, kStrategy) != Z_OK)
    throw std::bad_alloc();
  deflate_->stream.next_out = deflate_->out;
  deflate_->stream.avail_out = kChunkBytes;
}

void PngPicture::begin() {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  out_.write(kSignature, 8);
  std::uint8_t header[13];
  put_u32(header, width_);
  put_u32(header + 4, height_);
  header[8] = 2;   // bits a pixel
  header[9] = 3;   // palette indices
  header[10] = 0;  // deflate
  header[11] = 0;  // the five filters, of which only None is used
  header[12] = 0;  // not interlaced
  chunk("IHDR", header, sizeof header);
  chunk("PLTE", kPalette, sizeof kPalette);
}

PngPicture::~PngPicture() { deflateEnd(&deflate_->stream); }

void PngPicture::begin_row() {
  static const std::uint8_t kNoFilter = 0;
  deflate(&kNoFilter, 1, false);
}

void PngPicture::row_bytes(const std::uint8_t* bytes, std::size_t count) {
  deflate(bytes, count, false);
}

void PngPicture::finish() {
  deflate(nullptr, 0, true);
  chunk("IEND", nullptr, 0);
}

void PngPicture::deflate(const std::uint8_t* bytes, std::size_t count, bool last) {
  z_stream& stream = deflate_->stream;
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = uInt(count);
  for (;;) {
    const int result = ::deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
    const bool full = stream.avail_out == 0;
    if (full || (last && result == Z_STREAM_END)) {
      chunk("IDAT", deflate_->out, kChunkBytes - stream.avail_out);
      stream.next_out = deflate_->out;
      stream.avail_out = kChunkBytes;
    }
    if (last ? result == Z_STREAM_END : (stream.avail_in == 0 && !full)) return;
    if (result == Z_STREAM_ERROR) return;
  }
}

void PngPicture::chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
  std::uint8_t length[4];
  put_u32(length, std::uint32_t(size));
  out_.write(reinterpret_cast<const char*>(length), 4);
  out_.write(type, 4);
  if (size > 0) out_.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size > 0) crc = crc32(crc, data, uInt(size));
  std::uint8_t sum[4];
  put_u32(sum, std::uint32_t(crc));
  out_.write(reinterpret_cast<const char*>(sum), 4);
}
