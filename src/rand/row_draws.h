// The draws of the switching grid, rand() % 3, as the fills take them: rows
// at a time, from a generator that can jump ahead to any draw, so that blocks
// of rows can go to workers, or from one that cannot, drawn on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "rule.h"

// Memory that the caller writes after the draws, which draws that leave the
// memory idle bring into the cache meanwhile.
struct TextToPrefetch {
  char* begin = nullptr;
  std::size_t bytes = 0;
};

class JumpingDraws;

// A generator of draws (0, 1 or 2).
class RowDraws {
 public:
  virtual ~RowDraws() = default;

  // The next `rows` rows of n draws, row k at out + k * stride.
  virtual void draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                         TextToPrefetch next) = 0;
  // Works out ahead what draw_rows needs for rows of n, so that it then takes
  // no memory.
  virtual void prepare_rows(std::int32_t /*n*/) {}
  // This generator as one that can jump, or null when it cannot.
  virtual JumpingDraws* jumping() { return nullptr; }
};

// A generator that can be copied and jumped ahead.
class JumpingDraws : public RowDraws {
 public:
  // Passes over the next `draws` draws.
  virtual void skip(std::uint64_t draws) = 0;
  // Works out ahead what skip(draws) needs, so that skip then takes no
  // memory; each distance prepared stays prepared.
  virtual void prepare_skip(std::uint64_t /*draws*/) {}
  // A generator that goes on from the same draw, on its own.
  virtual std::unique_ptr<JumpingDraws> clone() const = 0;

  JumpingDraws* jumping() override { return this; }
};
