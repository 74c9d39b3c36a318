#include "file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "end_signals.h"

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

bool FileSink::open(const char* path, const Hold& hold) {
  const Opened opened = open_held(path, hold);
  held_by_ = opened.held_by;
  if (opened.file < 0) return failed(opened.error);
  file_ = opened.file;
  regular_ = is_regular_file(file_);
  if (!regular_) adopt_stream(file_);
  return true;
}

bool FileSink::reserve(std::uint64_t bytes, std::uint64_t from) {
  return regular_ && reserve_room(file_, bytes, from);
}

bool FileSink::write_from(std::uint64_t offset) {
  const SystemError error = seek_file(file_, std::int64_t(offset));
  return error == 0 || failed(error);
}

void FileSink::adopt_stream(int file) {
  file_ = file;
  stream_ = true;
  widen_pipe(file_);
  stream_writes_.open(file_);
}

void FileSink::adopt(int file) {
  file_ = file;
  regular_ = is_regular_file(file_);
}

void FileSink::keep_lines_whole(std::uint64_t line_bytes) {
  line_bytes_ = std::max<std::uint64_t>(line_bytes, 1);
}

std::size_t FileSink::to_line_end(std::uint64_t at) const {
  return std::size_t((line_bytes_ - at % line_bytes_) % line_bytes_);
}

bool FileSink::write_at(std::uint64_t offset, const char* bytes, std::size_t count) {
  ++at_offsets_under_way_;
  while (count > 0 && error_ == 0) {
    if (stopping_) {
      --at_offsets_under_way_;
      wait_for_the_end();
    }
    const Transfer written = write_some_at(file_, offset, bytes, count);
    if (written.error == EINTR) continue;
    if (written.error != 0 || written.bytes == 0)
      failed(written.error != 0 ? written.error : ENOSPC);
    bytes += written.bytes;
    offset += written.bytes;
    count -= written.bytes;
  }
  --at_offsets_under_way_;
  return error_ == 0;
}

// One write at a time, its bytes counted as they go, so that an end knows
// them; the stop is looked for before each.
bool FileSink::write_in_order(const char* bytes, std::size_t count) {
  in_order_under_way_ = true;
  while (count > 0) {
    if (stopping_) stop_in_order(bytes, count);
    const Transfer written =
        stream_ ? stream_writes_.write_some(bytes, count) : write_some(file_, bytes, count);
    bytes_in_order_ += written.bytes;
    bytes += written.bytes;
    count -= written.bytes;
    if (written.error == EINTR || (written.bytes > 0 && written.error == 0) || stopping_) continue;
    in_order_under_way_ = false;
    const int error = written.error != 0 ? written.error : ENOSPC;
    end_signals::end_if_reader_gone(error);
    return failed(error);
  }
  in_order_under_way_ = false;
  return true;
}

void FileSink::stop_in_order(const char* bytes, std::size_t count) {
  std::size_t rest = stream_ ? std::min(to_line_end(bytes_in_order_), count) : 0;
  const Clock::time_point stop_by{Clock::duration(stop_by_.load())};
  while (rest > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(stop_by - Clock::now());
    if (left.count() <= 0) break;
    const Transfer written = stream_writes_.write_some(bytes, rest, int(left.count()));
    if (written.error != 0) break;
    bytes_in_order_ += written.bytes;
    bytes += written.bytes;
    rest -= written.bytes;
  }
  in_order_under_way_ = false;
  wait_for_the_end();
}

void FileSink::stop_writes(std::chrono::milliseconds within) {
  const Clock::time_point stop_by = Clock::now() + within;
  stop_by_ = stop_by.time_since_epoch().count();
  stopping_ = true;
  stream_writes_.wake();
  // A little past the writer's own time, which it counts from the same.
  const Clock::time_point given_up = stop_by + std::chrono::milliseconds(50);
  while ((in_order_under_way_ || at_offsets_under_way_ > 0) && Clock::now() < given_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The end ends the process in a moment.
void FileSink::wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool FileSink::cut(std::uint64_t bytes) {
  if (!regular_) return true;
  const SystemError error = cut_file(file_, bytes);
  return error == 0 || failed(error);
}

int FileSink::sync() { return write_out() ? 0 : -1; }

bool FileSink::close() {
  if (file_ < 0) return false;
  const bool flushed = write_out_all();
  const SystemError closed = close_file(file_);
  file_ = -1;
  return (flushed && closed == 0) || failed(closed);
}

// Into a stream whose lines are kept whole, the buffer's start of a line is
// ended from these bytes first, and their own last line, where they end
// inside one, waits in the buffer.
bool FileSink::write(const char* bytes, std::size_t count) {
  // A large write gains nothing from a copy.
  if (count < kStraightWriteBytes) return put(bytes, count);
  if (!lines_kept_whole()) return write_out_all() && write_in_order(bytes, count);
  const std::size_t ending = std::min(to_line_end(bytes_in_order_ + buffered_), count);
  if (buffered_ > 0 && buffered_ + ending <= buffer_bytes_) {
    std::memcpy(buffer_.get() + buffered_, bytes, ending);
    buffered_ += ending;
    bytes += ending;
    count -= ending;
  }
  if (!write_out_all()) return false;
  std::size_t waiting = std::size_t((bytes_in_order_ + count) % line_bytes_);
  if (waiting > buffer_bytes_ || waiting > count) waiting = 0;
  if (!write_in_order(bytes, count - waiting)) return false;
  std::memcpy(buffer_.get(), bytes + count - waiting, waiting);
  buffered_ = waiting;
  return true;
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

// The whole lines buffered, and their start where a line does not end in
// the buffer at all.
bool FileSink::write_out() {
  if (error_ != 0) return false;
  if (!lines_kept_whole()) return write_out_all();
  const std::size_t waiting = std::size_t((bytes_in_order_ + buffered_) % line_bytes_);
  if (waiting >= buffered_) return write_out_all();
  const std::size_t whole = buffered_ - waiting;
  if (!write_in_order(buffer_.get(), whole)) return false;
  std::memmove(buffer_.get(), buffer_.get() + whole, waiting);
  buffered_ = waiting;
  return true;
}

bool FileSink::write_out_all() {
  if (error_ != 0) return false;
  if (buffered_ == 0) return true;
  const bool whole = write_in_order(buffer_.get(), buffered_);
  buffered_ = 0;
  return whole;
}

// Threads that write at offsets may fail at once: the first keeps its reason.
bool FileSink::failed(int error) {
  int none = 0;
  error_.compare_exchange_strong(none, error != 0 ? error : EIO);
  return false;
}
