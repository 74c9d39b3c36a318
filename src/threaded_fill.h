// The switching grid on all cores: the rows go in blocks to worker threads,
// each with its own copy of the generator jumped ahead to its block, and the
// calling thread writes the finished blocks in row order. The bytes are those
// of the one-thread fill.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// Takes bytes as they go into the file; false when the write failed.
using WriteBytes = std::function<bool(const char* bytes, std::size_t count)>;

class SwitchingFill {
 public:
  // Takes all the memory of the fill: rows for each worker and two blocks of
  // about block_bytes each. A grid of fewer than two blocks uses the calling
  // thread alone, as does workers == 1. Lines end in line_end, as the file
  // has them, so that blocks go to the disk as they are.
  SwitchingFill(std::int32_t n, int workers, std::size_t block_bytes = kBlockBytes,
                std::string line_end = "\n");
  ~SwitchingFill();
  SwitchingFill(const SwitchingFill&) = delete;
  SwitchingFill& operator=(const SwitchingFill&) = delete;

  // False when the memory could not be had.
  bool ready() const { return ready_; }
  int workers() const;

  // Writes the n lines with draws from `draws`, which stands at the first draw
  // of the grid, a line at a time with the calling thread alone and a block at
  // a time with workers, telling rows_written after each. Stops at the first
  // write that fails, once every worker has ended.
  void run(const RowDraws& draws, const WriteBytes& write, const RowsWritten& rows_written = {});

 private:
  struct Worker;
  struct Block;

  void run_alone(RowDraws& draws, const WriteBytes& write, const RowsWritten& rows_written);
  void run_workers(const RowDraws& draws, const WriteBytes& write, const RowsWritten& rows_written);
  void lay_out(const PackedState* draws, const PackedState* previous, char* line) const;
  void work(int index, std::unique_ptr<RowDraws> draws);
  void stop_workers();
  void empty_row(PackedState* row) const;

  std::int32_t n_;
  std::string line_end_;
  std::uint64_t line_bytes_;
  std::int32_t rows_per_block_;
  std::int32_t blocks_;
  bool ready_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> stopping_{false};
};
