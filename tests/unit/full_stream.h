// A stream buffer for tests of failed writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <streambuf>

// A stream that takes a given number of bytes and then fails, like a full disk.
class FullAfter : public std::streambuf {
 public:
  explicit FullAfter(size_t room) : room_(room) {}

 protected:
  int_type overflow(int_type c) override {
    if (room_ == 0) return traits_type::eof();
    --room_;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    const std::streamsize taken = std::min<std::streamsize>(count, std::streamsize(room_));
    room_ -= size_t(taken);
    return taken;
  }

 private:
  size_t room_;
};
