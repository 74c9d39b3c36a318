// A file read as a stream: a grid file, held against writers while it is
// read, or a pipe, a FIFO or a device, which are read as they come. The
// first failure is kept with the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

#include "disk.h"

class InputFile : public std::streambuf {
 public:
  InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  // Opens path for reading and holds it against writers. False on failure.
  bool open(const char* path);
  // Takes a file open for reading as it stands, standard input say: not held.
  void adopt(int file) { file_ = file; }
  int descriptor() const { return file_; }
  // The errno of the first failure, or 0. A failed read ends the stream as
  // the end of the file does: this tells the two apart.
  int error() const { return error_; }
  // Who else has the file, when open failed because of that.
  HeldBy held_by() const { return held_by_; }

 protected:
  int_type underflow() override;
  // A large read goes from the file straight into the caller's memory.
  std::streamsize xsgetn(char* bytes, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  std::unique_ptr<char[]> buffer_;
  int file_ = -1;
  int error_ = 0;
  HeldBy held_by_ = HeldBy::kNobody;
};
