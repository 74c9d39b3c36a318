// The grid file as the fills see it: the file sink of the platform behind
// the grid's interface, the text from `base` in the file.
#pragma once

#include "file_sink.h"
#include "grid_sink.h"

class GridFileSink final : public GridSink {
 public:
  explicit GridFileSink(FileSink& file, std::uint64_t base = 0) : file_(file), base_(base) {}

  bool write(const char* bytes, std::size_t count) override { return file_.write(bytes, count); }
  bool flush() override { return file_.flush(); }
  bool takes_writes_at() const override { return file_.takes_writes_at(); }
  bool write_at(std::uint64_t offset, const char* bytes, std::size_t count) override {
    return file_.write_at(base_ + offset, bytes, count);
  }

 private:
  FileSink& file_;
  const std::uint64_t base_;
};
