#include "switching_fill.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "machine.h"

namespace {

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

// How many blocks' writes into a file the draws of one take on a core,
// rounded up: about one with the AVX2 and the AVX-512 lanes, two with SSE2
// and six with the scalar code (rows "Switching, default workers, taskset -c
// 0" and "Switching, SSE2 forced, default workers, taskset -c 0").
int writes_per_draw_of_a_block() {
  switch (kernels::chosen().set) {
    case kernels::Set::kScalar:
      return 6;
    case kernels::Set::kSse2:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

int worker_count(unsigned cores, BlockWrites writes, const char* asked) {
  if (asked) {
    char* end = nullptr;
    const long value = std::strtol(asked, &end, 10);
    if (end != asked && *end == '\0' && value >= 0 && value <= kMostWorkers) return int(value);
  }
  // On one core a worker only takes turns with the writer.
  if (cores <= 1) return 0;
  const int most = int(std::min<unsigned>(cores, unsigned(kMostWorkers)));
  switch (writes) {
    case BlockWrites::kIntoNothing:
      // The draws are all the time there is: every core draws but the
      // calling thread's, which takes each block as it is made; with a
      // worker on that core too it waited for a turn (row "Switching,
      // -o /dev/null").
      return std::max(most - 1, 1);
    case BlockWrites::kAtOffsets:
      // The writes into one file go one at a time, under its lock, while the
      // other workers draw: the file is kept busy by a worker writing and as
      // many drawing as a draw takes writes, and one more covers the turns
      // they wait for the lock (row "Switching, default workers, taskset
      // -c 0-14, against the reserved floor"). Two at least, without which
      // no worker writes its own blocks.
      return std::min(most, 2 + writes_per_draw_of_a_block());
    case BlockWrites::kReadBackFirst:
      // The check on the calling thread keeps up with two, not with one (row
      // "Switching, --resume from the last row, against the whole run").
      return 2;
    case BlockWrites::kInOrder:
      break;
  }
  // Through one writer, one worker with the AVX2 or AVX-512 kernels draws
  // faster than the writer writes, and a second only slowed it (the .exe's
  // rows "switching, default workers"); slower kernels take two.
  return std::min(most, writes_per_draw_of_a_block() == 1 ? 1 : 2);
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

SwitchingPlan switching_plan(std::int32_t n, int workers, std::size_t block_bytes,
                             std::string_view line_end, bool at_offsets, GridRows rows) {
  SwitchingPlan plan;
  plan.n = n;
  plan.line_end = line_end;
  plan.rows = rows.of(n);
  plan.line_bytes = line_bytes(n, line_end);
  plan.text_bytes = rows_bytes(n, plan.rows, line_end);
  // Blocks that hold two lines begin a worker's next block past the rows of
  // its last; a long line is laid out once.
  plan.block_bytes =
      block_bytes >= 2 * plan.line_bytes
          ? block_bytes
          : plan.line_bytes * std::max<std::uint64_t>(block_bytes / plan.line_bytes, 1);
  plan.blocks = std::int64_t((plan.text_bytes + plan.block_bytes - 1) / plan.block_bytes);
  // Lines that blocks begin and end with cover a block's bytes exactly;
  // otherwise its bytes touch a line more at each end, at most.
  plan.block_rows = std::int32_t(std::min<std::uint64_t>(
      plan.block_bytes / plan.line_bytes + (plan.block_bytes % plan.line_bytes == 0 ? 0 : 2),
      std::uint64_t(plan.rows.count())));
  plan.workers =
      plan.blocks < 2 ? 0 : int(std::min<std::int64_t>(std::max(workers, 0), plan.blocks));
  plan.at_offsets = at_offsets && plan.workers >= 2;
  return plan;
}

SwitchingFill::SwitchingFill(const SwitchingPlan& plan, RowDraws& draws)
    : plan_(plan),
      stride_(std::size_t(row_buffer_cells(plan.n))),
      threads_(plan.workers),
      pipeline_(
          plan.blocks, plan.at_offsets ? kBlocksAheadAtOffsets : kBlocksPerWorker,
          [this](int worker, std::int64_t block, int slot) {
            return make_block(worker, block, slot);
          },
          hand_of_blocks()) {
  const int texts = threads_ == 0 || plan_.at_offsets ? 1 : kBlocksPerWorker;
  const std::uint64_t text_bytes = plan_.line_bytes * std::uint64_t(plan_.block_rows);
  const std::size_t draws_cells = stride_ * std::size_t(plan_.block_rows + 1);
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
  start(draws);
}

SwitchingFill::~SwitchingFill() = default;

OrderedPipeline::Hand SwitchingFill::hand_of_blocks() {
  if (!plan_.at_offsets) return {};
  return [this](int worker, std::int64_t block, int) {
    const Span span = span_of(block);
    const char* text = workers_[std::size_t(worker)]->text[0].get() + span.in_lines;
    return at_offsets_->write_at(span.begin, text, std::size_t(span.end - span.begin));
  };
}

SwitchingFill::Span SwitchingFill::span_of(std::int64_t block) const {
  const std::uint64_t begin = std::uint64_t(block) * plan_.block_bytes;
  const std::uint64_t end = std::min(plan_.text_bytes, begin + plan_.block_bytes);
  const auto first_row = std::int32_t(begin / plan_.line_bytes);
  return {begin, end, first_row, std::int32_t((end - 1) / plan_.line_bytes) - first_row + 1,
          std::size_t(begin % plan_.line_bytes)};
}

void SwitchingFill::start(RowDraws& draws) {
  draws.prepare_rows(plan_.n);
  started_from_ = &draws;
  JumpingDraws* jumping = draws.jumping();
  if (threads_ == 0 || !jumping) return draw_alone(draws);
  const int workers = threads_;
  const std::int32_t n = plan_.n;
  // Worker i draws blocks i, i + workers, ...: its copy starts at the row
  // before its first block (none for the grid's first row), and after each
  // block jumps to the row before its next, over the other workers' blocks:
  // by where their bytes fall in the lines, over `rows_over` rows or one
  // fewer.
  // A lone worker draws them all in turn.
  const std::int64_t rows_over =
      std::int64_t(std::uint64_t(workers - 1) * plan_.block_bytes / plan_.line_bytes) - 1;
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<JumpingDraws> own = jumping->clone();
    const std::int64_t before = std::int64_t(plan_.rows.first) + span_of(i).first_row - 1;
    if (before > 0) own->skip(std::uint64_t(before) * std::uint64_t(n));
    if (workers > 1)
      for (const std::int64_t rows : {rows_over - 1, rows_over})
        if (rows > 0) own->prepare_skip(std::uint64_t(rows) * std::uint64_t(n));
    workers_[std::size_t(i)]->next_row = std::max<std::int64_t>(before, 0);
    workers_[std::size_t(i)]->draws = std::move(own);
  }
  // Where fewer threads can be had, the calling thread does it all.
  if (pipeline_.start(workers, false) < workers) draw_alone(draws);
}

void SwitchingFill::draw_alone(RowDraws& draws) {
  pipeline_.stop();
  workers_.resize(1);
  draws.prepare_rows(plan_.n);
  drawn_alone_from_ = &draws;
  threads_ = 0;
}

bool SwitchingFill::write(GridSink& F, RowDraws& draws, const RowsWritten& rows_written) {
  if (&draws != started_from_) draw_alone(draws);
  if (threads_ > 0 && plan_.at_offsets) {
    // Writes at offsets go beside what F keeps back, which is nothing from
    // here on. A sink that turns out not to take them (a name that was no
    // longer a regular file once opened) cannot leave a worker's one block
    // waiting for the writer: the calling thread writes the grid alone.
    if (!F.flush()) return false;
    if (F.takes_writes_at()) {
      at_offsets_ = &F;
    } else {
      draw_alone(draws);
    }
  }
  return pipeline_.run({}, [&](std::int64_t block, int worker, int slot) {
    const Span span = span_of(block);
    if (!at_offsets_) {
      const char* text = workers_[std::size_t(worker)]->text[slot].get() + span.in_lines;
      if (!F.write(text, std::size_t(span.end - span.begin)) || !F.flush()) return false;
    }
    if (rows_written) rows_written(std::int32_t(span.end / plan_.line_bytes));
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
      std::copy_n(rows + (from + k) * stride_, plan_.n, rows + k * stride_);
  } else if (plan_.rows.first == 0) {
    // Above the first row there are no states.
    std::fill_n(rows, plan_.n, PackedState(kNoState));
    in_place = 1;
  } else if (drawn_alone_from_) {
    // A lone worker's copy starts at the row before; the calling thread's
    // draws start at the grid's first.
    pass_over(worker, draws, plan_.rows.first - 1);
  }
  draws.draw_rows(rows + std::size_t(in_place) * stride_, span.rows + 1 - in_place, plan_.n,
                  stride_, lines);
}

void SwitchingFill::draw_jumping(Worker& worker, const Span& span, TextToPrefetch lines) const {
  PackedState* rows = worker.draws_of_block.get();
  const std::int64_t before = std::int64_t(plan_.rows.first) + span.first_row - 1;
  if (before < 0) {
    std::fill_n(rows, plan_.n, PackedState(kNoState));
    worker.draws->draw_rows(rows + stride_, span.rows, plan_.n, stride_, lines);
  } else {
    worker.draws->skip(std::uint64_t(before - worker.next_row) * std::uint64_t(plan_.n));
    worker.draws->draw_rows(rows, span.rows + 1, plan_.n, stride_, lines);
  }
  worker.next_row = std::int64_t(plan_.rows.first) + span.first_row + span.rows;
}

void SwitchingFill::pass_over(Worker& worker, RowDraws& draws, std::int32_t rows) const {
  if (JumpingDraws* jumping = draws.jumping())
    return jumping->skip(std::uint64_t(rows) * std::uint64_t(plan_.n));
  // Drawn into the block's draws, which the block draws again after.
  for (std::int32_t done = 0; done < rows; done += plan_.block_rows + 1)
    draws.draw_rows(worker.draws_of_block.get(), std::min(plan_.block_rows + 1, rows - done),
                    plan_.n, stride_, {});
}

bool SwitchingFill::make_block(int index, std::int64_t block, int slot) {
  const Span span = span_of(block);
  Worker& worker = *workers_[std::size_t(index)];
  char* text = worker.text[plan_.at_offsets && !drawn_alone_from_ ? 0 : slot].get();
  // The text was last read by the kernel's copy into the file. After that
  // copy the lines took half as long again as after a copy of our own, their
  // stores waiting for the memory: the draws bring the text back for them.
  const TextToPrefetch lines{text, std::size_t(plan_.line_bytes * std::uint64_t(span.rows))};
  // The calling thread alone, and a lone worker, draw every row in turn.
  if (drawn_alone_from_ || threads_ == 1) {
    draw_in_turn(worker, drawn_alone_from_ ? *drawn_alone_from_ : *worker.draws, block, span,
                 lines);
  } else {
    draw_jumping(worker, span, lines);
  }
  kernels_->lay_out_lines(plan_.n, worker.draws_of_block.get(), stride_, span.rows, plan_.line_end,
                          text);
  return true;
}
