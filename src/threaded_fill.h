// The switching grid on all cores: the rows go in blocks to worker threads,
// each with its own copy of the generator jumped ahead to its block, and the
// calling thread writes the finished blocks in row order. The bytes are those
// of the one-thread fill.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "grid.h"
#include "platform_rand.h"

// The text of a block of rows: big enough that the disk gets large writes and
// a block's extra row of draws costs little, small enough for the memory.
constexpr std::size_t kBlockBytes = 1024 * 1024;

// The workers that pay on a machine with `cores` cores, or `asked` (from
// CELLGRID_THREADS: a whole number from 1 to kMostWorkers) when it is given.
constexpr int kMostWorkers = 64;
int worker_count(unsigned cores, const char* asked);

class SwitchingFill {
 public:
  // Takes all the memory of the fill: rows for each worker and two blocks of
  // about block_bytes each. A grid of fewer than two blocks uses the calling
  // thread alone, as does workers == 1.
  SwitchingFill(std::int32_t n, int workers, std::size_t block_bytes = kBlockBytes);
  ~SwitchingFill();
  SwitchingFill(const SwitchingFill&) = delete;
  SwitchingFill& operator=(const SwitchingFill&) = delete;

  // False when the memory could not be had.
  bool ready() const { return ready_; }
  int workers() const;

  // Writes the n lines with draws from `draws`, which stands at the first draw
  // of the grid. Stops at the first block that F fails to take, leaving the
  // failure in F's state, once every worker has ended.
  void run(const RowDraws& draws, std::ostream& F, const RowsWritten& rows_written = {});

 private:
  struct Worker;
  struct Block;

  void run_alone(RowDraws& draws, std::ostream& F, const RowsWritten& rows_written);
  void run_workers(const RowDraws& draws, std::ostream& F, const RowsWritten& rows_written);
  void work(int index, std::unique_ptr<RowDraws> draws);
  void stop_workers();
  void empty_row(PackedState* row) const;

  std::int32_t n_;
  std::int32_t rows_per_block_;
  std::int32_t blocks_;
  bool ready_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> stopping_{false};
};
