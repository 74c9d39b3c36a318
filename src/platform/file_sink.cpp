#include "file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "early_end.h"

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
  const Opened opened = open_held(path);
  held_by_ = opened.held_by;
  if (opened.file < 0) return failed(opened.error);
  file_ = opened.file;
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
  return write_whole(bytes, count, &offset);
}

// One write at a time, each under way for an early end: one that comes
// during a write in order comes once it has returned, with its bytes
// counted.
bool FileSink::write_whole(const char* bytes, std::size_t count, const std::uint64_t* offset) {
  std::uint64_t at = offset ? *offset : 0;
  while (count > 0) {
    Transfer written;
    {
      early_end::WriteUnderWay under_way(offset == nullptr);
      written = offset ? write_some_at(file_, at, bytes, count) : write_some(file_, bytes, count);
      if (!offset) bytes_in_order_ += written.bytes;
    }
    if (written.error == EINTR) continue;
    if (written.error != 0 || written.bytes == 0)
      return failed(written.error != 0 ? written.error : ENOSPC);
    bytes += written.bytes;
    at += written.bytes;
    count -= written.bytes;
  }
  return true;
}

bool FileSink::cut(std::uint64_t bytes) {
  if (!regular_) return true;
  const SystemError error = cut_file(file_, bytes);
  return error == 0 || failed(error);
}

int FileSink::sync() { return write_out() ? 0 : -1; }

bool FileSink::close() {
  if (file_ < 0) return false;
  const bool flushed = write_out();
  const SystemError closed = close_file(file_);
  file_ = -1;
  return (flushed && closed == 0) || failed(closed);
}

bool FileSink::write(const char* bytes, std::size_t count) {
  // A large write gains nothing from a copy.
  if (count < kStraightWriteBytes) return put(bytes, count);
  return write_out() && write_whole(bytes, count, nullptr);
}

std::streamsize FileSink::xsputn(const char* bytes, std::streamsize count) {
  return write(bytes, std::size_t(count)) ? count : 0;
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
  const bool whole = write_whole(buffer_.get(), buffered_, nullptr);
  buffered_ = 0;
  return whole;
}

// Threads that write at offsets may fail at once: the first keeps its reason.
bool FileSink::failed(int error) {
  int none = 0;
  error_.compare_exchange_strong(none, error != 0 ? error : EIO);
  return false;
}
