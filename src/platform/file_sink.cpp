#include "file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console.h"

namespace {

// Lines of a large grid are long, and lines of a small one many: a buffer this
// size hands the disk big writes either way, at a fixed cost in memory. Each
// write costs the kernel more than its bytes, so fewer and larger is faster.
constexpr std::size_t kBufferBytes = 2 * kStraightWriteBytes;

}  // namespace

// A small file gets a buffer of its own size: a small run then takes no
// more memory than it needs.
FileSink::FileSink(std::uint64_t most_bytes)
    : buffer_bytes_(std::size_t(std::clamp<std::uint64_t>(most_bytes, 1, kBufferBytes))),
      buffer_(new char[buffer_bytes_]) {}

FileSink::~FileSink() {
  if (file_ >= 0) close_file(file_);
}

bool FileSink::open(const char* path) {
  errno = 0;
  file_ = open_held(path, held_by_);
  if (file_ < 0) return failed();
  regular_ = is_regular_file(file_);
  if (!regular_) widen_pipe(file_);
  return true;
}

bool FileSink::reserve(std::uint64_t bytes) { return regular_ && reserve_room(file_, bytes); }

void FileSink::adopt_stream(int file) {
  file_ = file;
  widen_pipe(file_);
}

void FileSink::adopt(int file) {
  file_ = file;
  regular_ = is_regular_file(file_);
}

bool FileSink::write_at(std::uint64_t offset, const char* bytes, std::size_t count) {
  if (error_ != 0) return false;
  if (!begin_write_at()) {
    errno = EINTR;
    return failed();
  }
  errno = 0;
  const bool whole = write_all_at(file_, offset, bytes, count);
  end_write_at();
  return whole || failed();
}

bool FileSink::cut(std::uint64_t bytes) {
  if (!regular_) return true;
  errno = 0;
  return cut_file(file_, bytes) || failed();
}

int FileSink::sync() { return write_out() ? 0 : -1; }

bool FileSink::close() {
  if (file_ < 0) return false;
  const bool flushed = write_out();
  errno = 0;
  const bool closed = close_file(file_);
  file_ = -1;
  return (flushed && closed) || failed();
}

std::streamsize FileSink::xsputn(const char* bytes, std::streamsize count) {
  const std::size_t size = std::size_t(count);
  // A large write gains nothing from a copy.
  if (size < kStraightWriteBytes) return put(bytes, size) ? count : 0;
  if (!write_out()) return 0;
  errno = 0;
  return write_all(file_, bytes, size) || failed() ? count : 0;
}

FileSink::int_type FileSink::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return put(&byte, 1) ? c : traits_type::eof();
}

bool FileSink::put(const char* bytes, std::size_t count) {
  if (error_ != 0) return false;
  while (count > 0) {
    if (buffered_ == buffer_bytes_ && !write_out()) return false;
    const std::size_t now = std::min(count, buffer_bytes_ - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes, now);
    buffered_ += now;
    bytes += now;
    count -= now;
  }
  return true;
}

bool FileSink::write_out() {
  if (error_ != 0) return false;
  if (buffered_ == 0) return true;
  errno = 0;
  const bool whole = write_all(file_, buffer_.get(), buffered_);
  buffered_ = 0;
  return whole || failed();
}

// Threads that write at offsets may fail at once: the first keeps its reason.
bool FileSink::failed() {
  int none = 0;
  error_.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  return false;
}
