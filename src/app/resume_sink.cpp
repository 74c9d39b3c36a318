#include "resume_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk.h"

namespace {

// The bytes from the first that the two have alike: memcmp over pieces, a
// byte at a time only in the piece that differs. A byte at a time all the
// way, the check of a whole grid took longer than its write (row
// "Switching, --resume from the last row, against the whole run").
std::size_t agreeing_bytes(const char* ours, const char* theirs, std::size_t count) {
  constexpr std::size_t kPiece = 4096;
  std::size_t at = 0;
  while (at + kPiece <= count && std::memcmp(ours + at, theirs + at, kPiece) == 0) at += kPiece;
  return std::size_t(std::mismatch(ours + at, ours + count, theirs + at).first - ours);
}

}  // namespace

ResumeSink::ResumeSink(FileSink& file, std::uint64_t base, std::uint64_t text_bytes,
                       std::uint64_t line_bytes, Mode mode, char* buffer, std::size_t buffer_bytes,
                       TargetAtAnEnd& at_an_end)
    : file_(file),
      base_(base),
      text_bytes_(text_bytes),
      line_bytes_(line_bytes),
      mode_(mode),
      buffer_(buffer),
      buffer_bytes_(buffer_bytes),
      at_an_end_(at_an_end) {}

bool ResumeSink::compare(const char* bytes, std::size_t count, std::size_t& read,
                         std::size_t& agreeing) {
  read = 0;
  while (read < count) {
    const Transfer got =
        read_at(file_.file(), std::int64_t(base_ + at_ + read), buffer_ + read, count - read);
    if (got.error == EINTR) continue;
    if (got.error != 0) return file_.fail(got.error);
    if (got.bytes == 0) break;  // the file's end
    read += got.bytes;
  }
  agreeing = agreeing_bytes(bytes, buffer_, read);
  // Another grid shows in the first line, in a byte that a run of this one
  // cut short or left a hole in would not have. In place, the rows asked
  // are written there whatever the file holds.
  another_grid_ = mode_ == Mode::kOnFromTheFirstDifference && agreeing < read &&
                  at_ + agreeing < line_bytes_ && buffer_[agreeing] != '\0';
  return true;
}

bool ResumeSink::write(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (writing_on_) return file_.write(bytes, count);
    const std::size_t piece = std::min(count, buffer_bytes_);
    std::size_t read = 0, agreeing = 0;
    if (!compare(bytes, piece, read, agreeing) || another_grid_) return false;
    if (mode_ == Mode::kOnFromTheFirstDifference && agreeing < piece) {
      // From the first difference on, the file is this run's.
      const std::uint64_t kept = at_ + agreeing;
      at_an_end_.cuts_from_now();
      if (!file_.cut(base_ + kept) || !file_.write_from(base_ + kept)) return false;
      file_.reserve(text_bytes_ - kept, base_ + kept);
      writing_on_ = true;
      bytes += agreeing;
      count -= agreeing;
      continue;
    }
    if (agreeing < piece && !write_differences(bytes, piece, read, agreeing)) return false;
    at_ += piece;
    bytes += piece;
    count -= piece;
  }
  return true;
}

// In place: the bytes from the first that differs to the last, which the
// buffer holds as the file has them; past the file's end, all of them.
bool ResumeSink::write_differences(const char* bytes, std::size_t count, std::size_t read,
                                   std::size_t agreeing) {
  std::size_t end = count;
  if (read == count)
    while (end > agreeing && bytes[end - 1] == buffer_[end - 1]) --end;
  return file_.write_at(base_ + at_ + agreeing, bytes + agreeing, end - agreeing);
}
