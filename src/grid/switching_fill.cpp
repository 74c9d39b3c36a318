#include "switching_fill.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

// A block of rows on its way from a worker to the writer. Each has a
// condition variable of its own, so that a wake-up goes to the one thread that
// waits for it.
struct SwitchingFill::Block {
  std::mutex mutex;
  std::condition_variable changed;
  bool full = false;
  // A worker that writes its own blocks uses its one block again as soon as
  // a write has returned, with no wait for the writer, which would have to
  // wake for each block first: it counts the blocks written instead.
  std::int32_t written = 0;
  bool write_failed = false;  // and the worker has ended
  BlockMemory text;
};

// A worker's draws of a block: the row before it, then the block's rows, each
// n cells and two that stay empty, so that the generator can draw many rows
// at once.
struct SwitchingFill::Worker {
  std::unique_ptr<PackedState[]> draws_of_block;
  Block blocks[kBlocksPerWorker];
  std::unique_ptr<JumpingDraws> draws;
};

SwitchingFill::SwitchingFill(std::int32_t n, int workers, std::size_t block_bytes,
                             std::string_view line_end, Writes writes)
    : n_(n), line_end_(line_end), line_bytes_(line_bytes(n, line_end)) {
  rows_per_block_ = rows_in_block(block_bytes, workers);
  blocks_ = n > 0 ? (n + rows_per_block_ - 1) / rows_per_block_ : 0;
  if (blocks_ < 2) workers = 0;
  workers = std::min(workers, blocks_);
  threads_ = workers;
  // A lone worker that wrote its own blocks would draw and write in turn,
  // as the calling thread alone does: it hands them to the writer instead.
  at_offsets_wanted_ = writes == Writes::kAtOffsets && workers >= 2;
  blocks_per_worker_ = at_offsets_wanted_ ? 1 : kBlocksPerWorker;
  const std::uint64_t text_bytes = line_bytes_ * std::uint64_t(rows_per_block_);
  const std::size_t stride = std::size_t(row_buffer_cells(n));
  const std::size_t draws_cells = stride * std::size_t(rows_per_block_ + 1);
  // With no worker threads, the calling thread's buffers are a worker's.
  for (int i = 0; i < std::max(workers, 1); ++i) {
    auto worker = std::make_unique<Worker>();
    worker->draws_of_block.reset(new PackedState[draws_cells]);
    // The two cells past each row stay empty; the rows themselves are drawn.
    for (std::size_t end = stride; end <= draws_cells; end += stride)
      std::fill_n(worker->draws_of_block.get() + end - 2, 2, PackedState(kNoState));
    for (int b = 0; b < (workers == 0 ? 1 : blocks_per_worker_); ++b)
      worker->blocks[b].text = block_memory(std::size_t(text_bytes));
    workers_.push_back(std::move(worker));
  }
}

std::int32_t SwitchingFill::rows_in_block(std::size_t block_bytes, int workers) const {
  const std::int32_t fit = std::int32_t(
      std::clamp<std::uint64_t>(block_bytes / line_bytes_, 1, std::uint64_t(std::max(n_, 1))));
  // The generator draws rows fastest in whole groups of kRowsSideBySide. A
  // block's draws are its rows, and also the row before them when more than
  // one worker draws, since then that row was drawn by another worker. So the
  // rows are rounded down to make those draws whole groups, where at least
  // one group fits.
  const std::int32_t group = RowDraws::kRowsSideBySide;
  const std::int32_t before = workers > 1 ? 1 : 0;
  if (fit == n_ || fit + before < group) return fit;
  return (fit + before) / group * group - before;
}

SwitchingFill::~SwitchingFill() { stop_workers(); }

int SwitchingFill::workers() const { return threads_; }

void SwitchingFill::start(RowDraws& draws) {
  draws.prepare_rows(n_);
  JumpingDraws* jumping = draws.jumping();
  if (threads_ == 0 || !jumping) {
    alone_ = &draws;
    threads_ = 0;
    return;
  }
  const int workers = threads_;
  // Worker i draws blocks i, i + workers, ...: its copy starts at the row
  // before its first block (none for block 0), and after each block jumps to
  // the row before its next, over the other workers' blocks. A lone worker
  // draws them all in turn.
  const std::uint64_t row = std::uint64_t(n_);
  if (workers > 1)
    repeat_jump_ = (std::uint64_t(workers - 1) * std::uint64_t(rows_per_block_) - 1) * row;
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<JumpingDraws> own = jumping->clone();
    if (i > 0) own->skip((std::uint64_t(i) * std::uint64_t(rows_per_block_) - 1) * row);
    own->prepare_skip(repeat_jump_);
    workers_[std::size_t(i)]->draws = std::move(own);
  }
  // An end by a signal waits for the workers' writes, so it must not stop a
  // worker in one of them, nor run beside the thread that tells the rows.
  // Where fewer threads can be had, those started stop, and the calling
  // thread does it all.
  if (worker_threads_.start(workers, [this](int index) { work(index); }) < workers)
    draw_alone(draws);
}

void SwitchingFill::draw_alone(RowDraws& draws) {
  stop_workers();
  workers_.resize(1);
  draws.prepare_rows(n_);
  alone_ = &draws;
  threads_ = 0;
}

bool SwitchingFill::write(GridSink& F, const RowsWritten& rows_written) {
  if (alone_) return run_alone(*alone_, F, rows_written);
  // Writes at offsets go beside what F keeps back, which is nothing from
  // here on.
  const bool flushed = F.flush();
  {
    std::lock_guard<std::mutex> lock(writer_mutex_);
    if (flushed && writes_at_offsets() && F.takes_writes_at()) at_offsets_ = &F;
    writing_ = true;
  }
  writer_began_.notify_all();
  return run_workers(F, rows_written);
}

bool SwitchingFill::wait_for_writer() {
  std::unique_lock<std::mutex> lock(writer_mutex_);
  writer_began_.wait(lock, [&] { return writing_ || stopping_; });
  return !stopping_;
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

bool SwitchingFill::run_alone(RowDraws& draws, GridSink& F, const RowsWritten& rows_written) {
  Worker& worker = *workers_.front();
  char* text = worker.blocks[0].text.get();
  for (std::int32_t first_row = 0; first_row < n_; first_row += rows_per_block_) {
    const std::int32_t rows = std::min(rows_per_block_, n_ - first_row);
    lay_out_block(worker, draws, first_row, rows, true, text);
    keep_last_row(worker, rows);
    if (!F.write(text, std::size_t(line_bytes_ * std::uint64_t(rows))) || !F.flush()) return false;
    if (rows_written) rows_written(first_row + rows);
  }
  return true;
}

void SwitchingFill::keep_last_row(Worker& worker, std::int32_t rows) const {
  PackedState* draws_of_block = worker.draws_of_block.get();
  std::copy_n(draws_of_block + std::size_t(rows) * std::size_t(row_buffer_cells(n_)), n_,
              draws_of_block);
}

bool SwitchingFill::run_workers(GridSink& F, const RowsWritten& rows_written) {
  const int workers = int(workers_.size());
  bool failed = false;
  for (std::int32_t b = 0; b < blocks_ && !failed; ++b) {
    const std::int32_t round = b / workers;
    const std::int32_t first_row = b * rows_per_block_;
    const std::int32_t rows = std::min(rows_per_block_, n_ - first_row);
    Block& block = workers_[std::size_t(b % workers)]->blocks[round % blocks_per_worker_];
    std::unique_lock<std::mutex> lock(block.mutex);
    if (at_offsets_) {
      block.changed.wait(lock, [&] { return block.written > round || block.write_failed; });
      failed = block.written <= round;
    } else {
      block.changed.wait(lock, [&] { return block.full; });
      lock.unlock();
      // The block is the writer's until it is marked empty again.
      failed =
          !F.write(block.text.get(), std::size_t(line_bytes_ * std::uint64_t(rows))) || !F.flush();
      lock.lock();
      block.full = false;
      block.changed.notify_one();
    }
    lock.unlock();
    if (!failed && rows_written) rows_written(first_row + rows);
  }
  stop_workers();
  return !failed;
}

void SwitchingFill::stop_workers() {
  stopping_ = true;
  // Under each lock, so that no worker misses it between its check and its wait.
  {
    std::lock_guard<std::mutex> lock(writer_mutex_);
    writer_began_.notify_all();
  }
  for (auto& worker : workers_)
    for (Block& block : worker->blocks) {
      std::lock_guard<std::mutex> lock(block.mutex);
      block.changed.notify_one();
    }
  worker_threads_.join();
}

void SwitchingFill::work(int index) {
  const int workers = int(workers_.size());
  // A lone worker draws every row in turn, as the calling thread alone does.
  const bool in_turn = workers == 1;
  Worker& worker = *workers_[std::size_t(index)];
  JumpingDraws& draws = *worker.draws;
  bool writer_known = false;
  for (std::int32_t b = index, round = 0; b < blocks_; b += workers, ++round) {
    Block& block = worker.blocks[round % blocks_per_worker_];
    // The writer says how the blocks are written before it takes the first.
    if (!writer_known || !at_offsets_) {
      std::unique_lock<std::mutex> lock(block.mutex);
      block.changed.wait(lock, [&] { return !block.full || stopping_; });
    }
    if (stopping_) return;
    const std::int32_t first_row = b * rows_per_block_;
    const std::int32_t rows = std::min(rows_per_block_, n_ - first_row);
    // A row's line needs the draws of the row before it: those are drawn
    // again, unless this worker drew them last.
    if (round > 0 && !in_turn) draws.skip(repeat_jump_);
    lay_out_block(worker, draws, first_row, rows, in_turn, block.text.get());
    if (in_turn) keep_last_row(worker, rows);
    if (!writer_known && !wait_for_writer()) return;
    writer_known = true;
    if (at_offsets_) {
      const bool written =
          at_offsets_->write_at(line_bytes_ * std::uint64_t(first_row), block.text.get(),
                                std::size_t(line_bytes_ * std::uint64_t(rows)));
      std::lock_guard<std::mutex> lock(block.mutex);
      if (written) {
        ++block.written;
      } else {
        block.write_failed = true;
      }
      block.changed.notify_one();
      if (!written) return;
      continue;
    }
    std::lock_guard<std::mutex> lock(block.mutex);
    block.full = true;
    block.changed.notify_one();
  }
}
