#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "disk.h"

namespace {

// Lines of a large grid are long, and lines of a small one many: a buffer this
// size hands the disk big writes either way, at a fixed cost in memory. Each
// write costs the kernel more than its bytes, so fewer and larger is faster.
constexpr std::size_t kBufferBytes = 1024 * 1024;

}  // namespace

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

bool OutputFile::open(const char* path) {
  errno = 0;
  buffer_.reset(new (std::nothrow) char[kBufferBytes]);
  if (!buffer_) {
    errno = ENOMEM;
    return failed();
  }
  file_ = open_held(path, held_elsewhere_);
  if (!file_) return failed();
  // The buffer here is the only one: stdio passes each block straight on.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

bool OutputFile::close() {
  if (!file_) return false;
  errno = 0;
  // The last buffer goes out before the close: the Windows runtime's fclose
  // can report success when writing out a buffer failed.
  const bool flushed = write_out() && std::fflush(file_) == 0 && !std::ferror(file_);
  if (!flushed) failed();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return (flushed && closed) || failed();
}

bool OutputFile::write_bytes(const char* bytes, std::size_t count) {
  // No copy for a block of half the buffer or more: it gains nothing there.
  if (count < kBufferBytes / 2) return put(bytes, count);
  if (!write_out()) return false;
  errno = 0;
  return std::fwrite(bytes, 1, count, file_) == count || failed();
}

bool OutputFile::put(const char* bytes, std::size_t count) {
  if (error_ != 0) return false;
  while (count > 0) {
    if (buffered_ == kBufferBytes && !write_out()) return false;
    const std::size_t now = std::min(count, kBufferBytes - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes, now);
    buffered_ += now;
    bytes += now;
    count -= now;
  }
  return true;
}

bool OutputFile::write_out() {
  if (error_ != 0) return false;
  if (buffered_ == 0) return true;
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.get(), 1, buffered_, file_);
  const bool whole = written == buffered_;
  buffered_ = 0;
  return whole || failed();
}

OutputFile::int_type OutputFile::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// Each newline reaches the file as the platform's line end: the file is
// binary, so that the translation goes a line at a time, not a byte.
std::streamsize OutputFile::xsputn(const char* text, std::streamsize count) {
  static const std::size_t line_end_bytes = std::strlen(kLineEnd);
  if (line_end_bytes == 1 && kLineEnd[0] == '\n')
    return write_bytes(text, std::size_t(count)) ? count : 0;
  const char* const end = text + count;
  const char* start = text;
  while (start < end) {
    const char* newline =
        static_cast<const char*>(std::memchr(start, '\n', std::size_t(end - start)));
    const char* stop = newline ? newline : end;
    if (!put(start, std::size_t(stop - start))) return start - text;
    if (!newline) break;
    if (!put(kLineEnd, line_end_bytes)) return newline - text;
    start = newline + 1;
  }
  return count;
}

bool OutputFile::failed() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}
