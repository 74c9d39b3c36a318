#include "output_file.h"

#include <cerrno>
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
  file_ = open_held(path, held_elsewhere_);
  if (!file_) return failed();
  // Without a buffer of its own, stdio would pick its usual small one.
  buffer_.reset(new (std::nothrow) char[kBufferBytes]);
  if (buffer_) std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
  return true;
}

bool OutputFile::close() {
  if (!file_) return false;
  errno = 0;
  // The last buffer goes out before the close: the Windows runtime's fclose
  // can report success when writing out a buffer set with setvbuf failed.
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!flushed) failed();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return (flushed && closed) || failed();
}

OutputFile::int_type OutputFile::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  errno = 0;
  if (std::fputc(c, file_) == EOF) {
    failed();
    return traits_type::eof();
  }
  return c;
}

std::streamsize OutputFile::xsputn(const char* text, std::streamsize count) {
  errno = 0;
  const std::size_t written = std::fwrite(text, 1, std::size_t(count), file_);
  if (written < std::size_t(count)) failed();
  return std::streamsize(written);
}

bool OutputFile::failed() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}
