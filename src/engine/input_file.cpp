/*
 * Serves a file as an input stream through one buffer that underflow refills, while xsgetn drains
 * that buffer and then reads a large remainder straight into the caller's memory. Both paths move
 * the same descriptor and keep a read's error in error_, after which no more is read.
 */
#include "input_file.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kBufferBytes = std::size_t(1) << 16;

}  // namespace

InputFile::InputFile() : buffer_(new char[kBufferBytes]) {}

InputFile::~InputFile() {
  if (file_ >= 0) close_file(file_);
}

bool InputFile::open(const char* path) {
  const Opened opened = open_read_held(path);
  held_by_ = opened.held_by;
  file_ = opened.file;
  if (file_ >= 0) return true;
  // EIO stands in where no reason was given, so that error() is never 0 after a failed open.
  error_ = opened.error != 0 ? opened.error : EIO;
  return false;
}

InputFile::int_type InputFile::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (file_ < 0 || error_ != 0) return traits_type::eof();
  // A failed read ends the stream as its end would; error() tells them apart.
  const Transfer got = read_some(file_, buffer_.get(), kBufferBytes);
  error_ = got.error;
  if (error_ != 0 || got.bytes == 0) return traits_type::eof();
  setg(buffer_.get(), buffer_.get(), buffer_.get() + got.bytes);
  return traits_type::to_int_type(*gptr());
}

std::streamsize InputFile::xsgetn(char* bytes, std::streamsize count) {
  // What is buffered first.
  std::streamsize got = std::min<std::streamsize>(count, egptr() - gptr());
  std::copy(gptr(), gptr() + got, bytes);
  gbump(int(got));
  // What remains decides, not count: of 200000 bytes with 1000 buffered, 199000 are left, so the
  // buffer, now empty, is bypassed.
  if (std::size_t(count - got) < kBufferBytes) {
    // Small reads go through the buffer.
    while (got < count && underflow() != traits_type::eof()) {
      const std::streamsize now = std::min<std::streamsize>(count - got, egptr() - gptr());
      std::copy(gptr(), gptr() + now, bytes + got);
      gbump(int(now));
      got += now;
    }
    return got;
  }
  while (got < count && file_ >= 0 && error_ == 0) {
    const Transfer now = read_some(file_, bytes + got, std::size_t(count - got));
    error_ = now.error;
    if (now.bytes == 0) break;
    got += std::streamsize(now.bytes);
  }
  return got;
}

InputFile::pos_type InputFile::seekoff(off_type offset, std::ios_base::seekdir from,
                                       std::ios_base::openmode which) {
  // Only where the next read starts is asked, by tellg.
  if (offset != 0 || from != std::ios_base::cur || !(which & std::ios_base::in))
    return pos_type(off_type(-1));
  const std::int64_t at = file_offset(file_);
  if (at < 0) return pos_type(off_type(-1));
  // The descriptor is ahead of the reader by the bytes still buffered: at 65536 with 60000 unread,
  // the next read starts at 5536.
  return pos_type(off_type(at - (egptr() - gptr())));
}

InputFile::pos_type InputFile::seekpos(pos_type position, std::ios_base::openmode which) {
  if (!(which & std::ios_base::in) || seek_file(file_, std::int64_t(off_type(position))) != 0)
    return pos_type(off_type(-1));
  // Empties the buffer, or the next read would return bytes from the old position.
  setg(buffer_.get(), buffer_.get(), buffer_.get());
  return position;
}
