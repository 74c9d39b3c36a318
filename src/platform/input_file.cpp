/*
 * Serves a stream's reads from one buffer of 64 KiB, refilled from the file by underflow when it
 * runs dry. Small reads go through that buffer; large ones drain it and then read past it. The
 * file's own offset therefore runs ahead of the stream's position by the bytes still unread, which
 * seekoff subtracts and seekpos drops. The first failure stays in error_ and stops further reads.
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
  // Cleared first, so that an errno left by an earlier call is not taken for the reason; a failure
  // that sets none counts as EIO.
  errno = 0;
  file_ = open_read_held(path, held_by_);
  if (file_ >= 0) return true;
  error_ = errno != 0 ? errno : EIO;
  return false;
}

InputFile::int_type InputFile::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (file_ < 0 || error_ != 0) return traits_type::eof();
  std::size_t got = 0;
  errno = 0;
  // A failed read ends the stream as its end would; error() tells them apart.
  if (!read_some(file_, buffer_.get(), kBufferBytes, got)) error_ = errno != 0 ? errno : EIO;
  if (error_ != 0 || got == 0) return traits_type::eof();
  setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
  return traits_type::to_int_type(*gptr());
}

std::streamsize InputFile::xsgetn(char* bytes, std::streamsize count) {
  // What is buffered first.
  std::streamsize got = std::min<std::streamsize>(count, egptr() - gptr());
  std::copy(gptr(), gptr() + got, bytes);
  gbump(int(got));
  // With this much still wanted, the buffer has been drained, so the file's offset is where the
  // caller's next byte lies.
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
    std::size_t now = 0;
    errno = 0;
    if (!read_some(file_, bytes + got, std::size_t(count - got), now))
      error_ = errno != 0 ? errno : EIO;
    // The end or a failure: the bytes got before it still count.
    if (now == 0) break;
    got += std::streamsize(now);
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
  // With the file at 65536 and 100 bytes unread, the next read starts at 65436.
  return pos_type(off_type(at - (egptr() - gptr())));
}

InputFile::pos_type InputFile::seekpos(pos_type position, std::ios_base::openmode which) {
  if (!(which & std::ios_base::in) || !seek_file(file_, std::int64_t(off_type(position))))
    return pos_type(off_type(-1));
  // Empties the buffer only once the seek has succeeded, so the next read refills it from the new
  // place.
  setg(buffer_.get(), buffer_.get(), buffer_.get());
  return position;
}
