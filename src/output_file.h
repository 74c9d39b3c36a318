// The grid file's stream: a buffer of its own over C stdio, for large writes,
// the platform's line ends, and the system's reason when a write fails.
#pragma once

#include <cstdio>
#include <memory>
#include <streambuf>

class OutputFile : public std::streambuf {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // Creates or empties path for writing, and holds it against other writers
  // until it is closed. False on failure.
  bool open(const char* path);
  // Writes bytes that are already in the file's own form (their line ends
  // the platform's), large ones straight to the disk. False on failure.
  bool write_bytes(const char* bytes, std::size_t count);
  // Writes out what is buffered and closes the file. False on failure.
  bool close();
  // The errno of the first failure, or 0.
  int error() const { return error_; }
  // True when open failed because another process holds the file.
  bool held_elsewhere() const { return held_elsewhere_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  bool put(const char* bytes, std::size_t count);
  bool write_out();
  bool failed();

  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::FILE* file_ = nullptr;
  int error_ = 0;
  bool held_elsewhere_ = false;
};
