// Where a fill writes the grid, as ninja's DiskInterface stands before its
// file system: the program's file sink behind it, or a test's text in
// memory. A sink keeps its first failure.
#pragma once

#include <cstddef>
#include <cstdint>

class GridSink {
 public:
  virtual ~GridSink() = default;

  // Writes count bytes after those written before. False once a write has
  // failed.
  virtual bool write(const char* bytes, std::size_t count) = 0;
  // Hands on what write has kept back, so that the bytes written so far have
  // reached the file. False once a write has failed.
  virtual bool flush() = 0;
  // True where write_at takes blocks at their own offsets, from several
  // threads at once.
  virtual bool takes_writes_at() const = 0;
  // Writes count bytes at offset, beside write, from any thread. False once
  // a write has failed.
  virtual bool write_at(std::uint64_t offset, const char* bytes, std::size_t count) = 0;
};
