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

// The bytes of a block of text, written in order: big enough that the disk
// gets large writes and a block's extra rows of draws cost little, small
// enough for the memory. Through one writer, blocks of 2 MiB, a huge page,
// took less time than blocks of 1 MiB (row "Windows .exe under Wine,
// switching, default workers").
constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;
// The bytes of a block that its worker writes itself, at its offset: the
// copy into the file then reads the text from the worker's own cache, which
// holds 1 MiB of it and not 2, and writes at multiples of 1 MiB fill the
// file's cache in large pieces, as the zero grid's do (row "Switching, default
// workers, taskset -c 0-14, against the reserved floor").
constexpr std::size_t kBlockBytesAtOffsets = 1024 * 1024;

// The worker threads that pay on a machine with `cores` cores, with the
// chosen kernels, for blocks written `at_offsets` or in order, or into a
// device that takes them at once (`at_once`: /dev/null, where the draws are
// all the time there is); or those `asked` for (CELLGRID_THREADS: a whole
// number of workers from 0, which leaves the calling thread alone, to
// kMostWorkers).
constexpr int kMostWorkers = 64;
int worker_count(unsigned cores, bool at_offsets, const char* asked, bool at_once = false);

class SwitchingFill {
 public:
  // How the blocks are to be written: by the calling thread in order, or,
  // with two workers or more, by each worker at its own offsets (see write).
  enum class Writes { kInOrder, kAtOffsets };

  // Takes all the memory of the fill: for each worker the draws of a block
  // and two blocks of text of block_bytes and a line or two (one, for writes
  // at offsets), or one block for the calling thread alone; throws
  // std::bad_alloc when there is not enough. A block is block_bytes of the
  // text where they hold two lines, and otherwise as many whole lines as they
  // hold, or one. With no workers, or for a grid of fewer than two blocks,
  // the calling thread does it all; otherwise it writes while the workers
  // compute.
  SwitchingFill(std::int32_t n, int workers, std::size_t block_bytes = kBlockBytes,
                std::string_view line_end = kLineEnd, Writes writes = Writes::kInOrder,
                GridRows rows = {});
  ~SwitchingFill();
  SwitchingFill(const SwitchingFill&) = delete;
  SwitchingFill& operator=(const SwitchingFill&) = delete;

  // The worker threads, none when the calling thread is alone.
  int workers() const;
  // True when write, given a sink that takes them, has the workers write
  // their own blocks at offsets.
  bool writes_at_offsets() const { return at_offsets_wanted_ && threads_ >= 2; }

  // Readies the fill to draw from `draws` as it stands. Workers get copies of
  // it jumped ahead to their first blocks, with every jump they take worked
  // out, and start laying out those blocks; throws std::bad_alloc when there
  // is no memory for the copies. Draws that cannot jump, or threads that
  // cannot be had, leave the calling thread alone, which draws from `draws`
  // itself, so that must outlive the fill.
  void start(RowDraws& draws);
  // Drops whatever the workers drew and stops them: the calling thread then
  // draws the grid alone, from `draws`, in the memory of the first worker,
  // so the fill takes no more.
  void draw_alone(RowDraws& draws);

  // Writes the lines of the fill's rows to F a block at a time, telling
  // rows_written after each block how many of them have reached the file,
  // in row order. The draws of the rows before are jumped over, or where
  // the draws cannot jump, drawn and dropped. Where the fill
  // writes at offsets and F takes them, each worker writes its blocks there
  // itself. False at the first write that fails, once every worker has
  // ended; blocks past the rows told may have been written then. Takes no
  // memory.
  bool write(GridSink& F, const RowsWritten& rows_written = {});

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
  // Lays out the block in the worker's text for that slot of the pipeline,
  // and where the workers write their own blocks, writes it.
  bool make_block(int worker, std::int64_t block, int slot);
  // Puts the draws of the span's rows, and of the row before them, in the
  // worker's draws of a block.
  void draw_in_turn(Worker& worker, RowDraws& draws, std::int64_t block, const Span& span,
                    TextToPrefetch lines) const;
  void draw_jumping(Worker& worker, const Span& span, TextToPrefetch lines) const;
  // Passes over the draws of that many rows.
  void pass_over(Worker& worker, RowDraws& draws, std::int32_t rows) const;

  const std::int32_t n_;
  const std::string_view line_end_;
  const std::uint64_t line_bytes_;
  const GridRows rows_;             // of the grid, those the fill writes
  const std::uint64_t text_bytes_;  // of those rows
  const std::size_t stride_;        // cells from a row of draws to the next
  const std::uint64_t block_bytes_;
  const std::int64_t blocks_;
  // The most rows a block touches.
  const std::int32_t block_rows_;
  int threads_;  // worker threads
  const bool at_offsets_wanted_;
  std::vector<std::unique_ptr<Worker>> workers_;
  const kernels::Kernels* kernels_ = &kernels::chosen();
  RowDraws* started_from_ = nullptr;      // the draws start was given
  RowDraws* drawn_alone_from_ = nullptr;  // the draws of the calling thread alone, if so
  // Set by write before the pipeline runs: the sink the workers write their
  // blocks to themselves, if they do.
  GridSink* at_offsets_ = nullptr;
  // Last, so that its workers stop before what they use goes.
  OrderedPipeline pipeline_;
};
