// The grid file of a run that goes on from what the file holds: the bytes
// the fill hands it are read back from the file and compared, not written,
// and only those that differ are written. Going on, the first byte that
// differs (or the file's end) is where the file is cut and written on from,
// as a run writes it; in place, each run of bytes that differs is written at
// its place and the rest kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "end_watcher.h"
#include "file_sink.h"
#include "grid_sink.h"

class ResumeSink final : public GridSink {
 public:
  enum class Mode { kOnFromTheFirstDifference, kEachDifference };

  // The text's text_bytes from `base` in the open file, lines of
  // line_bytes; read back through `buffer`, taken before the file was
  // opened. Going on, the room for the rest is taken, and the end told that
  // the run writes past what it read back, at the first difference.
  ResumeSink(FileSink& file, std::uint64_t base, std::uint64_t text_bytes, std::uint64_t line_bytes,
             Mode mode, char* buffer, std::size_t buffer_bytes, TargetAtAnEnd& at_an_end);

  bool write(const char* bytes, std::size_t count) override;
  bool flush() override { return file_.flush(); }
  bool takes_writes_at() const override { return false; }
  bool write_at(std::uint64_t, const char*, std::size_t) override { return false; }

  // Going on, true where the file's first line differs from the text's in a
  // byte that the file has and that no hole left (a NUL): it holds another
  // grid, and nothing was written.
  bool holds_another_grid() const { return another_grid_; }
  // True once the run writes on from the first difference.
  bool writes_on() const { return writing_on_; }

 private:
  // Reads the file's next bytes into the buffer, as many as it has of
  // `count`, and counts those from the first that agree; false where the
  // read fails.
  bool compare(const char* bytes, std::size_t count, std::size_t& read, std::size_t& agreeing);
  bool write_differences(const char* bytes, std::size_t count, std::size_t read,
                         std::size_t agreeing);

  FileSink& file_;
  const std::uint64_t base_;
  const std::uint64_t text_bytes_;
  const std::uint64_t line_bytes_;
  const Mode mode_;
  char* const buffer_;
  const std::size_t buffer_bytes_;
  TargetAtAnEnd& at_an_end_;
  std::uint64_t at_ = 0;  // of the text, the next byte handed on
  bool writing_on_ = false;
  bool another_grid_ = false;
};
