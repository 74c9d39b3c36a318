// The one file sink of the program, for the grid file and the picture alike:
// a stream buffer whose bytes go to the file as given, through a buffer of
// its own for small writes and straight on for large ones, and where the file
// is a regular one, writes at offsets from other threads. The first failure
// is kept with the system's reason. An end (end_watcher.h) stops its writes
// from its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <streambuf>

#include "disk.h"

// A write of this many bytes or more goes to the disk without a copy into the
// sink's buffer: callers that hand over blocks make them at least this large.
constexpr std::size_t kStraightWriteBytes = std::size_t(1) << 19;

class FileSink : public std::streambuf {
 public:
  // Takes the buffer, no larger than the `most_bytes` the file is to have;
  // throws std::bad_alloc when there is no memory for it.
  explicit FileSink(std::uint64_t most_bytes = std::numeric_limits<std::uint64_t>::max());
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override;

  // Creates or empties path for writing, or keeps what it holds, and holds
  // it, or the bytes the hold names, against other writers until it is
  // closed (see open_held). False on failure.
  bool open(const char* path, const Hold& hold = {});
  // For a regular file kept as it was: writes in order go on from offset,
  // the bytes before it left as they are. Before any write; false on
  // failure.
  bool write_from(std::uint64_t offset);
  // Takes a file already open for writing, as create_beside gives it.
  void adopt(int file);
  // Takes a file open for writing as it stands, standard output say, which
  // is written from where it is: never at offsets, and never cut.
  void adopt_stream(int file);
  // The text is lines of line_bytes each from its start. Where the file is
  // no regular one (a pipe, a FIFO, a terminal), each write into it ends at
  // a line's end where it can: the start of a line waits in the buffer for
  // the bytes that end it, so that an end can give the reader the rest of
  // the line under way from memory.
  void keep_lines_whole(std::uint64_t line_bytes);
  std::uint64_t line_bytes() const { return line_bytes_; }
  // Writes count bytes after those before: through the buffer when they are
  // few, straight on when they are many. False on failure.
  bool write(const char* bytes, std::size_t count);
  // Writes out what is buffered, but the start of a line kept whole. False
  // on failure.
  bool flush() { return write_out(); }
  // Writes out what is buffered and closes the file. False on failure.
  bool close();
  // The errno of the first failure, or 0.
  int error() const { return error_; }
  // Keeps a failure of the file met beside its writes (a read back), where
  // it is the first; false.
  bool fail(int error) { return failed(error); }
  // The system's descriptor of the open file.
  int file() const { return file_; }
  // Takes the disk's room for the `bytes` from `from` on that a regular file
  // just opened is to be written with, where the system can (see
  // reserve_room): true when it did, and then a run that ends early is to
  // cut the file, which gives back the room past its end.
  bool reserve(std::uint64_t bytes, std::uint64_t from = 0);
  // Who else has the file, when open failed because of that.
  HeldBy held_by() const { return held_by_; }

  // True when the open file is a regular file, which takes write_at.
  bool takes_writes_at() const { return regular_; }
  // Writes count bytes at offset, from any thread, beside the buffer: for
  // blocks that threads write at their own places at once. False on failure.
  bool write_at(std::uint64_t offset, const char* bytes, std::size_t count);
  // The bytes that have reached the file in order, from any thread.
  const std::atomic<std::uint64_t>& bytes_in_order() const { return bytes_in_order_; }
  // Cuts a regular file to its first `bytes` where it is longer, for a run
  // that ends early; a failure here keeps the first. False on failure.
  bool cut(std::uint64_t bytes);

  // For an end, from its own thread: from now on no write begins (a thread
  // that would begin one waits for the process to end instead), and this
  // waits for those under way, for `within` at most: a write into a stream
  // that waits for room stops at once, once its line is whole, or where the
  // reader takes too little for that, when the time is up.
  void stop_writes(std::chrono::milliseconds within);

 protected:
  int sync() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  using Clock = std::chrono::steady_clock;

  bool put(const char* bytes, std::size_t count);
  bool write_out();
  bool write_out_all();
  bool write_in_order(const char* bytes, std::size_t count);
  bool lines_kept_whole() const { return stream_ && line_bytes_ > 1; }
  // The bytes from the next in order to the end of the line they are in.
  std::size_t to_line_end(std::uint64_t at) const;
  // The stop has come during a write in order: a stream's line is ended
  // from the `count` bytes left, where the reader takes them in time.
  [[noreturn]] void stop_in_order(const char* bytes, std::size_t count);
  [[noreturn]] static void wait_for_the_end();
  bool failed(int error);

  std::size_t buffer_bytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  int file_ = -1;
  bool regular_ = false;
  bool stream_ = false;  // no regular file: written through stream_writes_
  StreamWrites stream_writes_;
  std::uint64_t line_bytes_ = 1;
  std::atomic<int> error_{0};
  std::atomic<std::uint64_t> bytes_in_order_{0};
  HeldBy held_by_ = HeldBy::kNobody;

  // The stop, and the writes it waits for.
  std::atomic<bool> stopping_{false};
  std::atomic<Clock::rep> stop_by_{0};
  std::atomic<bool> in_order_under_way_{false};
  std::atomic<int> at_offsets_under_way_{0};
};
