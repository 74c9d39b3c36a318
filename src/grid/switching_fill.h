// The switching grid, the one engine that writes it, or any of its rows:
// rows of draws laid out as lines, on the calling thread alone, or in blocks
// on worker threads, each with its own copy of the generator jumped ahead to
// its block. A block is a run of the text's bytes at a multiple of its size,
// which need not begin or end with a line: the lines it touches are laid out
// whole, and a line that two blocks share is laid out by both.
// The calling thread writes the finished blocks in order, or into a
// regular file each worker writes its own at its place, while the calling
// thread tells how many rows in a row are whole. The bytes are the same
// every way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "grid_sink.h"
#include "kernels.h"
#include "line.h"
#include "machine.h"
#include "ordered_pipeline.h"
#include "row_draws.h"
#include "rows_written.h"

// How a grid's blocks are written, which decides how many workers pay and
// how large a block is.
enum class BlockWrites {
  kInOrder,        // by the calling thread, as they are made
  kReadBackFirst,  // in order, each compared with the file's bytes first
  kAtOffsets,      // each by its worker, at its offset in a regular file
  kIntoNothing,    // into a device that takes them at once (/dev/null)
};

// The bytes of a block of text. Written in order by one writer: big enough
// that the disk gets large writes and a block's extra rows of draws cost
// little, small enough for the memory; blocks of 2 MiB, a huge page, took
// less time than blocks of 1 MiB (row "Windows .exe under Wine, switching,
// default workers"). Written by its worker: 1 MiB, which the worker's own
// cache holds and not 2, so that the copy into the file reads it from there
// and writes at multiples of 1 MiB fill the file's cache in large pieces, as
// the zero grid's do (row "Switching, default workers, taskset -c 0-14,
// against the reserved floor"); into nothing, the same, whose draws then
// stay in the cache (row "Switching, -o /dev/null").
constexpr std::size_t block_bytes_of(BlockWrites writes) {
  const bool own_cache = writes == BlockWrites::kAtOffsets || writes == BlockWrites::kIntoNothing;
  return std::size_t(own_cache ? 1 : 2) << 20;
}

// The worker threads that pay on a machine with `cores` cores, with the
// chosen kernels, for blocks written so; or those `asked` for
// (CELLGRID_THREADS: a whole number of workers from 0, which leaves the
// calling thread alone, to kMostWorkers).
constexpr int kMostWorkers = 64;
int worker_count(unsigned cores, BlockWrites writes, const char* asked);

// How the rows of a grid are to be drawn and written, worked out once
// before anything is made: blocks of block_bytes of their text, each touching
// block_rows lines at most; `workers` threads beside the calling one (none
// for fewer than two blocks, which the calling thread draws alone); and
// whether each worker writes its own blocks at their offsets (`at_offsets`,
// two workers or more, into a sink that takes such writes) or the calling
// thread writes them all, in order.
struct SwitchingPlan {
  std::int32_t n = 0;
  std::string_view line_end = kLineEnd;
  GridRows rows;  // of the grid, those written
  std::uint64_t line_bytes = 0;
  std::uint64_t text_bytes = 0;  // of those rows
  std::uint64_t block_bytes = 1;
  std::int64_t blocks = 0;
  std::int32_t block_rows = 0;
  int workers = 0;
  bool at_offsets = false;
};

// The plan for the rows of a grid of n on at most `workers` threads, in
// blocks of block_bytes where they hold two lines, and otherwise of as many
// whole lines as they hold, or one; at offsets where that is asked and two
// workers or more take the blocks. A lone worker that wrote its own blocks
// would draw and write in turn, as the calling thread alone does: it hands
// them to the calling thread instead.
SwitchingPlan switching_plan(std::int32_t n, int workers,
                             std::size_t block_bytes = block_bytes_of(BlockWrites::kInOrder),
                             std::string_view line_end = kLineEnd, bool at_offsets = false,
                             GridRows rows = {});

class SwitchingFill {
 public:
  // Takes all the memory of the plan's fill and starts its workers, each on
  // a copy of `draws` jumped ahead to its first block, with every jump it
  // takes worked out, laying out that block at once: for each worker the
  // draws of a block and two blocks of text (one, for writes at offsets), or
  // one block for the calling thread alone. Throws std::bad_alloc when there
  // is not enough. Draws that cannot jump, or threads that cannot be had,
  // leave the calling thread alone.
  SwitchingFill(const SwitchingPlan& plan, RowDraws& draws);
  ~SwitchingFill();
  SwitchingFill(const SwitchingFill&) = delete;
  SwitchingFill& operator=(const SwitchingFill&) = delete;

  // Writes the lines of the plan's rows to F a block at a time, drawn from
  // `draws` as they stand, telling rows_written after each block how many of
  // them have reached the file, in row order. Where these are not the draws
  // the fill started from, whatever the workers drew is dropped and the
  // calling thread draws the grid alone, in the memory of the first worker.
  // The draws of the rows before are jumped over, or where the draws cannot
  // jump, drawn and dropped. For writes at offsets each worker writes its
  // blocks into F itself. False at the first write that fails, once every
  // worker has ended; blocks past the rows told may have been written then.
  // Takes no memory.
  bool write(GridSink& F, RowDraws& draws, const RowsWritten& rows_written = {});

 private:
  struct Worker;
  // The bytes of a block: where they begin and end in the text of the
  // fill's rows, the rows whose lines they touch, counted from the fill's
  // first, and where they begin in the text of those lines.
  struct Span {
    std::uint64_t begin, end;
    std::int32_t first_row, rows;
    std::size_t in_lines;
  };

  Span span_of(std::int64_t block) const;
  // Readies the fill to draw from `draws`: the workers' copies, jumped ahead,
  // and the workers started on them.
  void start(RowDraws& draws);
  // Lays out the block in the worker's text for that slot of the pipeline.
  bool make_block(int worker, std::int64_t block, int slot);
  // For writes at offsets, the worker's write of a block it laid out, at
  // the block's offset; nothing otherwise.
  OrderedPipeline::Hand hand_of_blocks();
  // Puts the draws of the span's rows, and of the row before them, in the
  // worker's draws of a block.
  void draw_in_turn(Worker& worker, RowDraws& draws, std::int64_t block, const Span& span,
                    TextToPrefetch lines) const;
  void draw_jumping(Worker& worker, const Span& span, TextToPrefetch lines) const;
  // Passes over the draws of that many rows.
  void pass_over(Worker& worker, RowDraws& draws, std::int32_t rows) const;

  // Drops whatever the workers drew and stops them, so that the calling
  // thread draws the grid alone from `draws`.
  void draw_alone(RowDraws& draws);

  const SwitchingPlan plan_;
  const std::size_t stride_;  // cells from a row of draws to the next
  int threads_;               // worker threads running
  std::vector<std::unique_ptr<Worker>> workers_;
  const kernels::Kernels* kernels_ = &kernels::chosen();
  RowDraws* started_from_ = nullptr;      // the draws the workers' copies were made from
  RowDraws* drawn_alone_from_ = nullptr;  // the draws of the calling thread alone, if so
  // Set by write before the pipeline runs: the sink the workers write their
  // blocks to themselves, if they do.
  GridSink* at_offsets_ = nullptr;
  // Last, so that its workers stop before what they use goes.
  OrderedPipeline pipeline_;
};
