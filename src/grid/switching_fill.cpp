#include "switching_fill.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "machine.h"

namespace {

// More workers than this only slowed the writes, whose copies into the file
// compete with theirs for the memory.
constexpr int kWorkersThatPay = 2;

// Each worker fills one block while the writer writes its other; a worker
// that writes its own blocks needs one, and the memory a second would take
// is first touched at a cost (on a virtual machine, a trip to the host for
// each page), which the rows "Switching, default workers" showed.
constexpr int kBlocksPerWorker = 2;

// A worker that writes its own blocks uses its one block again as soon as a
// write has returned, and goes on as far ahead of the thread that tells the
// rows as this, which then need not wake for each block before the worker
// goes on ("Switching, all workers").
constexpr int kBlocksAheadAtOffsets = 16;

}  // namespace

int worker_count(unsigned cores, bool at_offsets, const char* asked) {
  if (asked) {
    char* end = nullptr;
    const long value = std::strtol(asked, &end, 10);
    if (end != asked && *end == '\0' && value >= 0 && value <= kMostWorkers) return int(value);
  }
  // On one core a worker only takes turns with the writer.
  if (cores <= 1) return 0;
  // Two workers that write their own blocks keep the disk busiest from two
  // cores on, where the file's room is taken before it is written, more
  // than one worker beside the writer ("Switching, default workers,
  // taskset -c 0,1").
  if (at_offsets) return kWorkersThatPay;
  // Through one writer, one worker with the AVX2 kernels draws faster than
  // the writer writes, and a second only slowed it (the .exe's rows
  // "switching, default workers"); the SSE2 kernels and the scalar code
  // take two.
  return lanes::chosen().set == lanes::Set::kAvx2 ? 1 : kWorkersThatPay;
}

// A worker's draws of a block: the row before it, then the block's rows, each
// n cells and two that stay empty, so that the generator can draw many rows
// at once; and the text of its blocks, one for each of its places in the
// pipeline, or one alone where it writes its own blocks and uses its text
// again as soon as a write has returned.
struct SwitchingFill::Worker {
  std::unique_ptr<PackedState[]> draws_of_block;
  BlockMemory text[kBlocksPerWorker];
  std::unique_ptr<JumpingDraws> draws;
};

SwitchingFill::SwitchingFill(std::int32_t n, int workers, std::size_t block_bytes,
                             std::string_view line_end, Writes writes, GridRows rows)
    : n_(n),
      line_end_(line_end),
      line_bytes_(line_bytes(n, line_end)),
      rows_(rows.of(n)),
      rows_per_block_(rows_in_block(block_bytes, workers)),
      blocks_(rows_.count() > 0 ? (rows_.count() + rows_per_block_ - 1) / rows_per_block_ : 0),
      threads_(blocks_ < 2 ? 0 : std::min(workers, blocks_)),
      // A lone worker that wrote its own blocks would draw and write in
      // turn, as the calling thread alone does: it hands them to the writer
      // instead.
      at_offsets_wanted_(writes == Writes::kAtOffsets && threads_ >= 2),
      pipeline_(blocks_, at_offsets_wanted_ ? kBlocksAheadAtOffsets : kBlocksPerWorker,
                [this](int worker, std::int64_t block, int slot) {
                  return make_block(worker, std::int32_t(block), slot);
                }) {
  const int texts = threads_ == 0 || at_offsets_wanted_ ? 1 : kBlocksPerWorker;
  const std::uint64_t text_bytes = line_bytes_ * std::uint64_t(rows_per_block_);
  const std::size_t stride = std::size_t(row_buffer_cells(n));
  const std::size_t draws_cells = stride * std::size_t(rows_per_block_ + 1);
  // With no worker threads, the calling thread's buffers are a worker's.
  for (int i = 0; i < std::max(threads_, 1); ++i) {
    auto worker = std::make_unique<Worker>();
    worker->draws_of_block.reset(new PackedState[draws_cells]);
    // The two cells past each row stay empty; the rows themselves are drawn.
    for (std::size_t end = stride; end <= draws_cells; end += stride)
      std::fill_n(worker->draws_of_block.get() + end - 2, 2, PackedState(kNoState));
    for (int t = 0; t < texts; ++t) worker->text[t] = block_memory(std::size_t(text_bytes));
    workers_.push_back(std::move(worker));
  }
}

std::int32_t SwitchingFill::rows_in_block(std::size_t block_bytes, int workers) const {
  const std::int32_t count = rows_.count();
  const std::int32_t fit = std::int32_t(
      std::clamp<std::uint64_t>(block_bytes / line_bytes_, 1, std::uint64_t(std::max(count, 1))));
  // The generator draws rows fastest in whole groups of kRowsSideBySide. A
  // block's draws are its rows, and also the row before them when more than
  // one worker draws, since then that row was drawn by another worker. So the
  // rows are rounded down to make those draws whole groups, where at least
  // one group fits.
  const std::int32_t group = RowDraws::kRowsSideBySide;
  const std::int32_t before = workers > 1 ? 1 : 0;
  if (fit == count || fit + before < group) return fit;
  return (fit + before) / group * group - before;
}

SwitchingFill::~SwitchingFill() = default;

int SwitchingFill::workers() const { return threads_; }

void SwitchingFill::start(RowDraws& draws) {
  draws.prepare_rows(n_);
  given_ = &draws;
  JumpingDraws* jumping = draws.jumping();
  if (threads_ == 0 || !jumping) {
    alone_ = &draws;
    threads_ = 0;
    return;
  }
  const int workers = threads_;
  // Worker i draws blocks i, i + workers, ...: its copy starts at the row
  // before its first block (none for the grid's first row), and after each
  // block jumps to the row before its next, over the other workers' blocks.
  // A lone worker draws them all in turn.
  const std::uint64_t row = std::uint64_t(n_);
  if (workers > 1)
    repeat_jump_ = (std::uint64_t(workers - 1) * std::uint64_t(rows_per_block_) - 1) * row;
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<JumpingDraws> own = jumping->clone();
    const std::uint64_t first_row =
        std::uint64_t(rows_.first) + std::uint64_t(i) * std::uint64_t(rows_per_block_);
    if (first_row > 0) own->skip((first_row - 1) * row);
    own->prepare_skip(repeat_jump_);
    workers_[std::size_t(i)]->draws = std::move(own);
  }
  // An end by a signal waits for the workers' writes, so it must not stop a
  // worker in one of them, nor run beside the thread that tells the rows:
  // the pipeline's workers take no signals. Where fewer threads can be had,
  // the calling thread does it all.
  if (pipeline_.start(workers, false) < workers) draw_alone(draws);
}

void SwitchingFill::draw_alone(RowDraws& draws) {
  pipeline_.stop();
  workers_.resize(1);
  draws.prepare_rows(n_);
  alone_ = &draws;
  threads_ = 0;
}

bool SwitchingFill::write(GridSink& F, const RowsWritten& rows_written) {
  if (!alone_ && at_offsets_wanted_) {
    // Writes at offsets go beside what F keeps back, which is nothing from
    // here on. Where F cannot take them, a worker's one block cannot wait
    // for the writer: the calling thread writes the grid alone.
    if (F.flush() && F.takes_writes_at()) {
      at_offsets_ = &F;
    } else {
      draw_alone(*given_);
    }
  }
  return pipeline_.run({}, [&](std::int64_t block, int worker, int slot) {
    const std::int32_t first_row = std::int32_t(block) * rows_per_block_;
    const std::int32_t rows = std::min(rows_per_block_, rows_.count() - first_row);
    if (!at_offsets_) {
      const char* text = workers_[std::size_t(worker)]->text[slot].get();
      if (!F.write(text, std::size_t(line_bytes_ * std::uint64_t(rows))) || !F.flush())
        return false;
    }
    if (rows_written) rows_written(first_row + rows);
    return true;
  });
}

void SwitchingFill::lay_out_block(Worker& worker, RowDraws& draws, std::int32_t first_row,
                                  std::int32_t rows, bool previous_drawn, char* text) const {
  const std::size_t stride = std::size_t(row_buffer_cells(n_));
  PackedState* previous = worker.draws_of_block.get();
  // The text was last read by the kernel's copy into the file. After that
  // copy the lines took half as long again as after a copy of our own, their
  // stores waiting for the memory: the draws bring the text back for them.
  const TextToPrefetch lines{text, std::size_t(line_bytes_ * std::uint64_t(rows))};
  if (first_row == 0) {
    // Above the first row there are no states.
    std::fill_n(previous, n_, PackedState(kNoState));
    draws.draw_rows(previous + stride, rows, n_, stride, lines);
  } else if (previous_drawn) {
    draws.draw_rows(previous + stride, rows, n_, stride, lines);
  } else {
    draws.draw_rows(previous, rows + 1, n_, stride, lines);
  }
  kernels_->lay_out_lines(n_, worker.draws_of_block.get(), stride, rows, line_end_, text);
}

void SwitchingFill::keep_last_row(Worker& worker, std::int32_t rows) const {
  PackedState* draws_of_block = worker.draws_of_block.get();
  std::copy_n(draws_of_block + std::size_t(rows) * std::size_t(row_buffer_cells(n_)), n_,
              draws_of_block);
}

void SwitchingFill::pass_over(Worker& worker, RowDraws& draws, std::int32_t rows) const {
  if (JumpingDraws* jumping = draws.jumping())
    return jumping->skip(std::uint64_t(rows) * std::uint64_t(n_));
  // Drawn into the block's draws, which the block draws again after.
  const std::size_t stride = std::size_t(row_buffer_cells(n_));
  for (std::int32_t done = 0; done < rows; done += rows_per_block_ + 1)
    draws.draw_rows(worker.draws_of_block.get(), std::min(rows_per_block_ + 1, rows - done), n_,
                    stride, {});
}

bool SwitchingFill::make_block(int index, std::int32_t block, int slot) {
  const std::int32_t first_row = rows_.first + block * rows_per_block_;
  const std::int32_t rows = std::min(rows_per_block_, rows_.end - first_row);
  Worker& worker = *workers_[std::size_t(index)];
  // The calling thread alone, and a lone worker, draw every row in turn,
  // the row before the first block's included.
  const bool in_turn = alone_ || threads_ == 1;
  RowDraws& draws = alone_ ? *alone_ : *worker.draws;
  if (alone_ && block == 0 && first_row > 1) pass_over(worker, draws, first_row - 1);
  // A row's line needs the draws of the row before it: those are drawn
  // again, unless this worker drew them last.
  if (!in_turn && block >= threads_) worker.draws->skip(repeat_jump_);
  char* text = worker.text[at_offsets_wanted_ ? 0 : slot].get();
  lay_out_block(worker, draws, first_row, rows, in_turn && block > 0, text);
  if (in_turn) keep_last_row(worker, rows);
  if (!at_offsets_wanted_ || alone_) return true;
  // The writer says where the blocks go before the first is written.
  if (block < threads_ && !pipeline_.wait_for_taker()) return false;
  return at_offsets_->write_at(line_bytes_ * std::uint64_t(first_row - rows_.first), text,
                               std::size_t(line_bytes_ * std::uint64_t(rows)));
}
