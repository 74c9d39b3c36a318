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
// goes on (row "Switching, all workers").
constexpr int kBlocksAheadAtOffsets = 16;

}  // namespace

int worker_count(unsigned cores, bool at_offsets, const char* asked, bool at_once) {
  if (asked) {
    char* end = nullptr;
    const long value = std::strtol(asked, &end, 10);
    if (end != asked && *end == '\0' && value >= 0 && value <= kMostWorkers) return int(value);
  }
  // On one core a worker only takes turns with the writer.
  if (cores <= 1) return 0;
  // Where the writes cost nothing, the draws are all the time there is:
  // every core draws.
  if (at_once) return int(std::min<unsigned>(cores, unsigned(kMostWorkers)));
  // Two workers that write their own blocks keep the disk busiest from two
  // cores on, where the file's room is taken before it is written, more
  // than one worker beside the writer (row "Switching, default workers,
  // taskset -c 0,1").
  if (at_offsets) return kWorkersThatPay;
  // Through one writer, one worker with the AVX2 kernels draws faster than
  // the writer writes, and a second only slowed it (the .exe's rows
  // "switching, default workers"); the SSE2 kernels and the scalar code
  // take two.
  return kernels::chosen().set == kernels::Set::kAvx2 ? 1 : kWorkersThatPay;
}

// A worker's draws of a block: the row before it, then the rows its bytes
// touch, each n cells and two that stay empty, so that the generator can draw
// many rows at once; and the text of its blocks, one for each of its places
// in the pipeline, or one alone where it writes its own blocks and uses its
// text again as soon as a write has returned.
struct SwitchingFill::Worker {
  std::unique_ptr<PackedState[]> draws_of_block;
  BlockMemory text[kBlocksPerWorker];
  std::unique_ptr<JumpingDraws> draws;
  std::int64_t next_row = 0;  // of the grid, whose draws the copy gives next
};

namespace {

// Blocks of `asked` bytes where they hold two lines, so that a worker's next
// block begins past the rows of its last; otherwise blocks of whole lines, as
// many as fit, or one, so that a long line is laid out once.
std::uint64_t block_bytes_for(std::size_t asked, std::uint64_t line) {
  if (asked >= 2 * line) return asked;
  return line * std::max<std::uint64_t>(asked / line, 1);
}

}  // namespace

SwitchingFill::SwitchingFill(std::int32_t n, int workers, std::size_t block_bytes,
                             std::string_view line_end, Writes writes, GridRows rows)
    : n_(n),
      line_end_(line_end),
      line_bytes_(line_bytes(n, line_end)),
      rows_(rows.of(n)),
      text_bytes_(rows_bytes(n, rows_, line_end)),
      stride_(std::size_t(row_buffer_cells(n))),
      block_bytes_(block_bytes_for(block_bytes, line_bytes_)),
      blocks_(std::int64_t((text_bytes_ + block_bytes_ - 1) / block_bytes_)),
      // Lines that blocks begin and end with cover a block's bytes exactly;
      // otherwise its bytes touch a line more at each end, at most.
      block_rows_(std::int32_t(std::min<std::uint64_t>(
          block_bytes_ / line_bytes_ + (block_bytes_ % line_bytes_ == 0 ? 0 : 2),
          std::uint64_t(rows_.count())))),
      threads_(blocks_ < 2 ? 0 : int(std::min<std::int64_t>(workers, blocks_))),
      // A lone worker that wrote its own blocks would draw and write in
      // turn, as the calling thread alone does: it hands them to the writer
      // instead.
      at_offsets_wanted_(writes == Writes::kAtOffsets && threads_ >= 2),
      pipeline_(blocks_, at_offsets_wanted_ ? kBlocksAheadAtOffsets : kBlocksPerWorker,
                [this](int worker, std::int64_t block, int slot) {
                  return make_block(worker, block, slot);
                }) {
  const int texts = threads_ == 0 || at_offsets_wanted_ ? 1 : kBlocksPerWorker;
  const std::uint64_t text_bytes = line_bytes_ * std::uint64_t(block_rows_);
  const std::size_t draws_cells = stride_ * std::size_t(block_rows_ + 1);
  // With no worker threads, the calling thread's buffers are a worker's.
  for (int i = 0; i < std::max(threads_, 1); ++i) {
    auto worker = std::make_unique<Worker>();
    worker->draws_of_block.reset(new PackedState[draws_cells]);
    // The two cells past each row stay empty; the rows themselves are drawn.
    for (std::size_t end = stride_; end <= draws_cells; end += stride_)
      std::fill_n(worker->draws_of_block.get() + end - 2, 2, PackedState(kNoState));
    for (int t = 0; t < texts; ++t) worker->text[t] = block_memory(std::size_t(text_bytes));
    workers_.push_back(std::move(worker));
  }
}

SwitchingFill::~SwitchingFill() = default;

int SwitchingFill::workers() const { return threads_; }

SwitchingFill::Span SwitchingFill::span_of(std::int64_t block) const {
  const std::uint64_t begin = std::uint64_t(block) * block_bytes_;
  const std::uint64_t end = std::min(text_bytes_, begin + block_bytes_);
  const auto first_row = std::int32_t(begin / line_bytes_);
  return {begin, end, first_row, std::int32_t((end - 1) / line_bytes_) - first_row + 1,
          std::size_t(begin % line_bytes_)};
}

void SwitchingFill::start(RowDraws& draws) {
  draws.prepare_rows(n_);
  started_from_ = &draws;
  JumpingDraws* jumping = draws.jumping();
  if (threads_ == 0 || !jumping) {
    drawn_alone_from_ = &draws;
    threads_ = 0;
    return;
  }
  const int workers = threads_;
  // Worker i draws blocks i, i + workers, ...: its copy starts at the row
  // before its first block (none for the grid's first row), and after each
  // block jumps to the row before its next, over the other workers' blocks:
  // by where their bytes fall in the lines, over `rows_over` rows or one
  // fewer.
  // A lone worker draws them all in turn.
  const std::int64_t rows_over =
      std::int64_t(std::uint64_t(workers - 1) * block_bytes_ / line_bytes_) - 1;
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<JumpingDraws> own = jumping->clone();
    const std::int64_t before = std::int64_t(rows_.first) + span_of(i).first_row - 1;
    if (before > 0) own->skip(std::uint64_t(before) * std::uint64_t(n_));
    if (workers > 1)
      for (const std::int64_t rows : {rows_over - 1, rows_over})
        if (rows > 0) own->prepare_skip(std::uint64_t(rows) * std::uint64_t(n_));
    workers_[std::size_t(i)]->next_row = std::max<std::int64_t>(before, 0);
    workers_[std::size_t(i)]->draws = std::move(own);
  }
  // Where fewer threads can be had, the calling thread does it all.
  if (pipeline_.start(workers, false) < workers) draw_alone(draws);
}

void SwitchingFill::draw_alone(RowDraws& draws) {
  pipeline_.stop();
  workers_.resize(1);
  draws.prepare_rows(n_);
  drawn_alone_from_ = &draws;
  threads_ = 0;
}

bool SwitchingFill::write(GridSink& F, const RowsWritten& rows_written) {
  if (!drawn_alone_from_ && at_offsets_wanted_) {
    // Writes at offsets go beside what F keeps back, which is nothing from
    // here on. Where F cannot take them, a worker's one block cannot wait
    // for the writer: the calling thread writes the grid alone.
    if (F.flush() && F.takes_writes_at()) {
      at_offsets_ = &F;
    } else {
      draw_alone(*started_from_);
    }
  }
  return pipeline_.run({}, [&](std::int64_t block, int worker, int slot) {
    const Span span = span_of(block);
    if (!at_offsets_) {
      const char* text = workers_[std::size_t(worker)]->text[slot].get() + span.in_lines;
      if (!F.write(text, std::size_t(span.end - span.begin)) || !F.flush()) return false;
    }
    if (rows_written) rows_written(std::int32_t(span.end / line_bytes_));
    return true;
  });
}

void SwitchingFill::draw_in_turn(Worker& worker, RowDraws& draws, std::int64_t block,
                                 const Span& span, TextToPrefetch lines) const {
  PackedState* rows = worker.draws_of_block.get();
  // The rows in place from the row before on: those of the block before
  // that this one needs too, moved to the start.
  std::int32_t in_place = 0;
  if (block > 0) {
    const Span last = span_of(block - 1);
    const std::size_t from = std::size_t(span.first_row - last.first_row);
    in_place = last.first_row + last.rows - span.first_row + 1;
    for (std::size_t k = 0; k < std::size_t(in_place); ++k)
      std::copy_n(rows + (from + k) * stride_, n_, rows + k * stride_);
  } else if (rows_.first == 0) {
    // Above the first row there are no states.
    std::fill_n(rows, n_, PackedState(kNoState));
    in_place = 1;
  } else if (drawn_alone_from_) {
    // A lone worker's copy starts at the row before; the calling thread's
    // draws start at the grid's first.
    pass_over(worker, draws, rows_.first - 1);
  }
  draws.draw_rows(rows + std::size_t(in_place) * stride_, span.rows + 1 - in_place, n_, stride_,
                  lines);
}

void SwitchingFill::draw_jumping(Worker& worker, const Span& span, TextToPrefetch lines) const {
  PackedState* rows = worker.draws_of_block.get();
  const std::int64_t before = std::int64_t(rows_.first) + span.first_row - 1;
  if (before < 0) {
    std::fill_n(rows, n_, PackedState(kNoState));
    worker.draws->draw_rows(rows + stride_, span.rows, n_, stride_, lines);
  } else {
    worker.draws->skip(std::uint64_t(before - worker.next_row) * std::uint64_t(n_));
    worker.draws->draw_rows(rows, span.rows + 1, n_, stride_, lines);
  }
  worker.next_row = std::int64_t(rows_.first) + span.first_row + span.rows;
}

void SwitchingFill::pass_over(Worker& worker, RowDraws& draws, std::int32_t rows) const {
  if (JumpingDraws* jumping = draws.jumping())
    return jumping->skip(std::uint64_t(rows) * std::uint64_t(n_));
  // Drawn into the block's draws, which the block draws again after.
  for (std::int32_t done = 0; done < rows; done += block_rows_ + 1)
    draws.draw_rows(worker.draws_of_block.get(), std::min(block_rows_ + 1, rows - done), n_,
                    stride_, {});
}

bool SwitchingFill::make_block(int index, std::int64_t block, int slot) {
  const Span span = span_of(block);
  Worker& worker = *workers_[std::size_t(index)];
  char* text = worker.text[at_offsets_wanted_ ? 0 : slot].get();
  // The text was last read by the kernel's copy into the file. After that
  // copy the lines took half as long again as after a copy of our own, their
  // stores waiting for the memory: the draws bring the text back for them.
  const TextToPrefetch lines{text, std::size_t(line_bytes_ * std::uint64_t(span.rows))};
  // The calling thread alone, and a lone worker, draw every row in turn.
  if (drawn_alone_from_ || threads_ == 1) {
    draw_in_turn(worker, drawn_alone_from_ ? *drawn_alone_from_ : *worker.draws, block, span,
                 lines);
  } else {
    draw_jumping(worker, span, lines);
  }
  kernels_->lay_out_lines(n_, worker.draws_of_block.get(), stride_, span.rows, line_end_, text);
  if (!at_offsets_wanted_ || drawn_alone_from_) return true;
  // The writer says where the blocks go before the first is written.
  if (block < threads_ && !pipeline_.wait_for_taker()) return false;
  return at_offsets_->write_at(span.begin, text + span.in_lines,
                               std::size_t(span.end - span.begin));
}
