// A picture of the grid as a PNG: one square of pixels to a cell, or fitted
// into fewer pixels a side than the grid has cells, one pixel to a block of
// cells, in a palette of three colours. The grid's text is read in pieces of whole lines,
// and each piece is checked, packed into pixels and compressed on its own, on
// as many threads as there are cores; the pieces join into one zlib stream,
// written in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "function_ref.h"
#include "grid_reader.h"
#include "ordered_pipeline.h"

// The pixels a cell's square has on a side for a grid of n cells: the fewest
// that make the picture at least 512 pixels wide, but never more than 64, so
// that a grid of fewer than 8 cells makes a narrower one (320 for n = 5); one
// from n = 512 up.
std::uint32_t pixels_per_cell(std::int32_t n);

// Told the rows of the grid drawn so far, after each piece.
using RowsDrawn = FunctionRef<void(std::int32_t rows)>;

// A grid's text that can be read anywhere, as a regular file can: then each
// worker reads its own pieces, where they lie, at once with the others.
class GridTextAtOffsets {
 public:
  virtual ~GridTextAtOffsets() = default;
  // Reads up to count bytes from `offset` bytes into the text, setting got
  // (0 at its end). False when the read fails. Called by many threads at once.
  virtual bool read_at(std::uint64_t offset, char* bytes, std::size_t count, std::size_t& got) = 0;
};

class GridPicture {
 public:
  // About this much text to a piece: large enough that a piece's start and
  // end cost little, small enough that the pieces in flight on every core
  // stay within the memory.
  static constexpr std::size_t kPieceBytes = std::size_t(1) << 19;

  // Where the text comes from: a stream, read in order by the calling
  // thread, or a text that can be read anywhere, which each worker reads
  // into a buffer of its own.
  enum class Source { kStream, kTextAt };

  // The picture of `rows` lines of a grid of n cells (n for the whole grid,
  // fewer for some of its rows), n cells wide and `rows` tall, whose lines,
  // line end included, are line_bytes long, drawn by `workers` threads
  // beside the calling one (none: the calling thread alone), in pieces of
  // about piece_bytes of text, from the source; at most `fit` pixels on its
  // longer side where fit is not 0. Where that side has more cells, a pixel
  // is the most common state of a block of cells_per_pixel cells a side;
  // where it has no more, a cell keeps a square of as many pixels as
  // unfitted (as for the whole grid's n), or fewer, to fit. Takes
  // all its memory, and writes nothing yet; throws std::bad_alloc when there
  // is not enough.
  GridPicture(std::int32_t n, std::int32_t rows, std::size_t line_bytes, int workers, Source source,
              std::size_t piece_bytes = kPieceBytes, std::uint32_t fit = 0);
  ~GridPicture();
  GridPicture(const GridPicture&) = delete;
  GridPicture& operator=(const GridPicture&) = delete;

  // Reads the grid's text, read_ahead and then `in`, and writes the PNG to
  // out; for a picture of Source::kStream alone. Every byte is checked as
  // check_lines checks it: the first problem, whichever piece it is in, ends
  // the drawing and is returned, and nothing of its piece or after is
  // written. A failed read or write ends it too, and is left in the stream's
  // state for the caller. Takes no memory.
  GridProblem draw(std::istream& in, const std::string& read_ahead, std::ostream& out,
                   const RowsDrawn& rows_drawn = {});
  // The same for a text that can be read anywhere, from its start, for a
  // picture of either source; a failed read ends it too, and is the text's
  // to tell.
  GridProblem draw(GridTextAtOffsets& text, std::ostream& out, const RowsDrawn& rows_drawn = {});

  // Starts the workers ahead of draw, before the picture's file is made, so
  // that nothing is taken while it is open: for the text that draw will be
  // given where it can be read anywhere (its workers begin on it at once),
  // or for a stream (null). draw starts them itself otherwise. Throws
  // std::bad_alloc where there is no memory for them.
  void start(GridTextAtOffsets* text);

 private:
  // Each worker has a piece to make while the calling thread reads or
  // writes another of its pieces. The pieces are written in order, so a
  // worker that is slow to finish holds up the others once their places are
  // full: where the workers read their own text, a piece holds only what
  // was made, and a third place for each shortened the picture (row "Picture of
  // a switching grid, all cores").
  static constexpr int kMostPiecesPerWorker = 3;
  int pieces_per_worker() const { return source_ == Source::kTextAt ? 3 : 2; }

  struct Piece;
  struct Worker;
  struct BlockRow;

  // Checks, packs and compresses the piece with the worker's buffers.
  void make(Piece& piece, Worker& worker) const;
  // The piece's lines as rows of squares of pixels, or counted into blocks,
  // from row on: the lines that were whole.
  std::int32_t lay_out_squares(const Piece& piece, std::uint8_t*& row) const;
  std::int32_t count_blocks(Piece& piece, Worker& worker, std::uint8_t*& row) const;
  // The repeated last digit, and the line end the first line set.
  bool ends_whole(const char* line) const;
  // Where a row of blocks takes several pieces, adds the piece's counts and,
  // after its last piece, writes the row's pixels; false when out fails.
  bool take_part_of_block_row(const Piece& piece, std::ostream& out, unsigned long& adler);
  // Reads the piece's text, from the stream or where it lies; false once the
  // text has ended, or on a failed read.
  bool read(Piece& piece, std::istream& in, const std::string& read_ahead,
            std::size_t& read_ahead_used) const;
  bool read(Piece& piece, GridTextAtOffsets& text) const;
  // Gives the piece of that index its rows.
  void assign_rows(Piece& piece, std::int32_t index) const;
  GridProblem draw(std::istream* in, const std::string& read_ahead, GridTextAtOffsets* text,
                   std::ostream& out, const RowsDrawn& rows_drawn);
  // A worker's make of piece `index` in its slot: read, where the workers
  // read their own text, then made.
  bool make_piece(int worker, std::int64_t index, int slot);
  Piece& piece_of(int worker, int slot);
  void write_start(std::ostream& out) const;

  const std::int32_t n_;
  const std::int32_t rows_;  // the lines of the file
  const std::size_t line_bytes_;
  const std::int32_t cells_per_pixel_;  // a side of a pixel's block of cells, 1 unless fitted
  const std::uint32_t scale_;           // pixels a side of a cell's square, 1 where fitted
  const std::uint32_t width_;           // the picture's pixels
  const std::uint32_t height_;
  const std::size_t row_bytes_;  // a picture row's bytes, its filter byte included
  std::int32_t rows_per_piece_;
  // The pieces of a row of blocks: 1 where a piece holds whole rows of them.
  std::int32_t parts_ = 1;
  std::int32_t pieces_;
  const int crlf_;
  const Source source_;
  int workers_asked_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::unique_ptr<BlockRow> block_row_;  // where a row of blocks takes several pieces
  GridTextAtOffsets* text_ = nullptr;    // where the workers read their own text
  std::unique_ptr<OrderedPipeline> pipeline_;
};
