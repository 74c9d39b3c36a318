// A sink in memory for the tests of the fills: the text written, at offsets
// too where it takes them, up to `room` bytes, past which a write takes what
// fits and fails, as on a full disk; and the size of each write in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "grid_sink.h"

class MemorySink : public GridSink {
 public:
  explicit MemorySink(bool takes_writes_at = false,
                      std::size_t room = std::numeric_limits<std::size_t>::max())
      : takes_writes_at_(takes_writes_at), room_(room) {}

  bool write(const char* bytes, std::size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
    sizes_.push_back(count);
    const std::size_t taken = std::min(count, room_ - std::min(room_, text_.size()));
    text_.append(bytes, taken);
    failed_ = taken < count;
    return !failed_;
  }
  bool flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
  }
  bool takes_writes_at() const override { return takes_writes_at_; }
  bool write_at(std::uint64_t offset, const char* bytes, std::size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || !takes_writes_at_ || offset + count > room_) return fail();
    if (text_.size() < offset + count) text_.resize(std::size_t(offset + count));
    std::memcpy(&text_[std::size_t(offset)], bytes, count);
    return true;
  }

  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  std::vector<std::size_t> sizes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }
  bool failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  const bool takes_writes_at_;
  const std::size_t room_;
  mutable std::mutex mutex_;
  std::string text_;
  std::vector<std::size_t> sizes_;
  bool failed_ = false;
};

// A sink that keeps nothing, and so takes no memory itself.
class CountingSink : public GridSink {
 public:
  explicit CountingSink(bool takes_writes_at) : takes_writes_at_(takes_writes_at) {}
  bool write(const char*, std::size_t count) override {
    bytes_ += count;
    return true;
  }
  bool flush() override { return true; }
  bool takes_writes_at() const override { return takes_writes_at_; }
  bool write_at(std::uint64_t, const char*, std::size_t count) override {
    bytes_ += count;
    return true;
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  const bool takes_writes_at_;
  std::atomic<std::uint64_t> bytes_{0};
};
