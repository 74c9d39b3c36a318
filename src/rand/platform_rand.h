// The draws of this platform's rand() % 3, never seeded or as srand(seed)
// starts them: the exact copy of its C library's rand() that agrees with
// std::rand(), which can jump and so be drawn on many threads, or
// std::rand() itself for a C library that neither copy matches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "row_draws.h"

// The generator's start: never seeded, or srand(*seed).
using Seed = std::optional<std::uint32_t>;

// The draws of a grid of `draws` cells from the seed's start: std::rand()
// itself where they are no more than the check of a copy would take, and
// otherwise the copy where there is one, std::rand() itself where there is
// none. The copy is checked against std::rand() only when check() is
// called, on any thread, so that the check can be made while other work of
// the run goes on: the copy may be drawn from, and copied, at once, but
// nothing drawn from it may be used before confirm() has said true.
class PlatformDraws {
 public:
  explicit PlatformDraws(std::uint64_t draws, Seed seed = std::nullopt);
  PlatformDraws(const PlatformDraws&) = delete;
  PlatformDraws& operator=(const PlatformDraws&) = delete;

  // The copy until it is refused, std::rand() itself from then on.
  RowDraws& draws() const;
  // True while the draws are a copy that confirm has not taken.
  bool unchecked() const { return copy_ && !checked_; }
  // Checks the copy against std::rand() from the seed's start, and puts
  // std::rand() back there: on any one thread, while no other calls rand(),
  // before confirm takes what it says. True where the copy agrees, or where
  // the draws are std::rand() itself.
  bool check() const;
  // Takes what check said; the first call stands. True when the draws are
  // std::rand() itself or a copy that agrees with it. False when the copy is
  // refused: std::rand() on this thread then draws from the seed's start,
  // and what was drawn from the copy is to be dropped.
  bool confirm(bool agrees);

 private:
  Seed seed_;
  std::unique_ptr<JumpingDraws> copy_;  // the copy, checked or not
  std::unique_ptr<RowDraws> std_rand_;  // std::rand() itself, where it is drawn from
  bool checked_ = false;
  bool agrees_ = false;
};

// True when copy and std::rand() agree on their next `count` outputs, where
// std::rand() starts from srand(*seed) if there is a seed and as it stands
// otherwise; then puts std::rand() back at that start.
template <typename Copy>
bool agrees_with_rand(Copy copy, long count, Seed seed = std::nullopt);
