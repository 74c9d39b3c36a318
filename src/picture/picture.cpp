#include "picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "block_states.h"
#include "digit_words.h"
#include "literal_deflate.h"
#include "ordered_pipeline.h"

namespace {

// Viridis' ends and middle: told apart with any kind of colour blindness and
// in grey, 0 the darkest.
constexpr std::uint8_t kPalette[] = {0x44, 0x01, 0x54, 0x21, 0x91, 0x8c, 0xfd, 0xe7, 0x25};

// The zlib stream's header: deflate, a window of 32 KiB, the fastest level;
// 0x7801 is a multiple of 31, as the header's check asks.
constexpr std::uint8_t kZlibHeader[] = {0x78, 0x01};

// A chunk's length and type before its data, its CRC after.
constexpr std::size_t kChunkFrame = 12;

void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = std::uint8_t(value >> 24);
  at[1] = std::uint8_t(value >> 16);
  at[2] = std::uint8_t(value >> 8);
  at[3] = std::uint8_t(value);
}

// Frames the `size` bytes of data at chunk + 8 as a chunk of the type.
void frame_chunk(std::uint8_t* chunk, const char type[4], std::size_t size) {
  put_u32(chunk, std::uint32_t(size));
  std::memcpy(chunk + 4, type, 4);
  put_u32(chunk + 8 + size, std::uint32_t(crc32(0, chunk + 4, uInt(4 + size))));
}

// Picture rows as one IDAT chunk, framed, with their Adler-32, which the
// stream's is joined from: the bytes of its data. Each chunk's blocks end on
// a byte, so that the next chunk's join them; the last's end the stream.
std::size_t compress_rows(const std::uint8_t* rows, std::size_t bytes, bool last,
                          std::uint8_t* chunk, uLong& adler) {
  adler = adler32(adler32(0, nullptr, 0), rows, uInt(bytes));
  const std::size_t compressed = deflate_literals(rows, bytes, last, chunk + 8);
  frame_chunk(chunk, "IDAT", compressed);
  return compressed;
}

void write_chunk(std::ostream& out, const char type[4], const std::uint8_t* data,
                 std::size_t size) {
  std::uint8_t chunk[kChunkFrame + 16];
  if (size > 0) std::memcpy(chunk + 8, data, size);
  frame_chunk(chunk, type, size);
  out.write(reinterpret_cast<const char*>(chunk), std::streamsize(kChunkFrame + size));
}

// Eight bytes of text, the first in the low bits, on any processor.
std::uint64_t load8(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Four states, a byte each, the first lowest, as the byte of their four
// pixels, the first in the high bits: the multiply moves state j of byte j
// to bits 30 - 2j, where nothing else lands, and takes no carries there.
std::uint8_t pixels_of(std::uint32_t four_states) {
  return std::uint8_t((four_states * 0x40100401u) >> 24);
}

}  // namespace

std::uint32_t pixels_per_cell(std::int32_t n) {
  if (n >= 512) return 1;
  return std::min<std::uint32_t>(64, (512 + std::uint32_t(n) - 1) / std::uint32_t(n));
}

// A piece of the grid's lines on its way from the text to the PNG: read by
// the calling thread or its worker, made by the worker, written by the
// calling thread.
struct GridPicture::Piece {
  std::int32_t index = 0;
  std::int32_t first_row = 0;
  std::int32_t rows = 0;
  // Its text: in a buffer of its own when the calling thread reads it, in
  // its worker's when the workers read their own.
  std::unique_ptr<char[]> own_text;
  char* text = nullptr;
  std::size_t text_size = 0;
  bool file_ends = false;  // the text ends within the piece, or right after it
  // One IDAT chunk of the piece's compressed rows, framed.
  std::unique_ptr<std::uint8_t[]> chunk;
  std::size_t chunk_capacity = 0;
  std::size_t compressed = 0;
  // The Adler-32 of the piece's picture rows and their bytes, which the
  // stream's Adler-32 is joined from.
  uLong adler = 1;
  std::uint64_t raw_bytes = 0;
  GridProblem problem;
  // Where a row of blocks takes several pieces, the piece's counts of it.
  std::unique_ptr<BlockStates> counts;
};

struct GridPicture::Worker {
  // The picture rows of a piece, each with its filter byte: compressed in one
  // call, which took less time than a call for each row.
  std::unique_ptr<std::uint8_t[]> rows;
  // The text of the piece it reads itself, where it does.
  std::unique_ptr<char[]> text;
  // The counts of the row of blocks it makes, where a piece holds whole ones.
  std::unique_ptr<BlockStates> counts;
  // Its pieces, one for each of its places in the pipeline.
  Piece pieces[kMostPiecesPerWorker];
};

// A row of blocks whose lines take several pieces: their counts, added as the
// pieces are taken, and its one row of pixels, compressed on its own.
struct GridPicture::BlockRow {
  BlockRow(std::int32_t n, std::int32_t cells_a_side, std::size_t row_bytes)
      : counts(n, cells_a_side),
        row(row_bytes),
        chunk(kChunkFrame + deflate_literals_bound(row_bytes)) {}
  BlockStates counts;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> chunk;
};

namespace {

// The pixels a side of a cell's square: as without a fit, or fewer, where
// the longer side would pass it.
std::uint32_t square_side(std::int32_t n, std::int32_t longer, std::uint32_t fit) {
  const std::uint32_t unfitted = pixels_per_cell(n);
  if (fit == 0 || longer == 0) return unfitted;
  return std::max<std::uint32_t>(1, std::min(unfitted, fit / std::uint32_t(longer)));
}

std::uint32_t side_of(std::int32_t n, std::int32_t cells_a_side, std::uint32_t scale) {
  if (cells_a_side > 1) return std::uint32_t((std::int64_t(n) + cells_a_side - 1) / cells_a_side);
  return std::uint32_t(std::uint64_t(n) * scale);
}

}  // namespace

GridPicture::GridPicture(std::int32_t n, std::int32_t rows, std::size_t line_bytes, int workers,
                         Source source, std::size_t piece_bytes, std::uint32_t fit)
    : n_(n),
      rows_(rows),
      line_bytes_(line_bytes),
      cells_per_pixel_(cells_per_pixel(std::max(n, rows), fit)),
      scale_(cells_per_pixel_ > 1 ? 1 : square_side(n, std::max(n, rows), fit)),
      width_(side_of(n, cells_per_pixel_, scale_)),
      height_(side_of(rows, cells_per_pixel_, scale_)),
      row_bytes_(1 + (std::size_t(width_) + 3) / 4),
      crlf_(line_bytes == std::size_t(n) + 3 ? 1 : 0),
      source_(source) {
  const std::int32_t cells_a_side = cells_per_pixel_;
  const std::int32_t lines = std::int32_t(
      std::clamp<std::size_t>(piece_bytes / line_bytes, 1, std::size_t(std::max(rows, 1))));
  // A piece holds whole rows of blocks where one fits, and otherwise a part
  // of one, all parts of about the same lines.
  rows_per_piece_ =
      cells_a_side == 1 || lines >= cells_a_side ? lines / cells_a_side * cells_a_side : 0;
  if (rows_per_piece_ == 0) {
    parts_ = (cells_a_side + lines - 1) / lines;
    rows_per_piece_ = (cells_a_side + parts_ - 1) / parts_;
  }
  pieces_ =
      parts_ == 1 ? (rows + rows_per_piece_ - 1) / rows_per_piece_ : std::int32_t(height_) * parts_;
  workers_asked_ = std::clamp(workers, 0, pieces_);
  // The last piece reads one byte more, to see whether the file goes on.
  const std::size_t text_bytes = std::size_t(rows_per_piece_) * line_bytes_ + 1;
  const std::uint64_t picture_rows = cells_a_side > 1
                                         ? std::uint64_t(rows_per_piece_ / cells_a_side + 1)
                                         : std::uint64_t(rows_per_piece_) * scale_;
  const std::uint64_t raw = picture_rows * row_bytes_;
  const std::size_t bound = deflate_literals_bound(std::size_t(raw));
  // The buffers of each worker, or of the calling thread alone, which has
  // one piece.
  for (int i = 0; i < std::max(workers_asked_, 1); ++i) {
    auto worker = std::make_unique<Worker>();
    worker->rows.reset(new std::uint8_t[std::size_t(raw)]);
    if (source == Source::kTextAt) worker->text.reset(new char[text_bytes]);
    if (cells_a_side > 1 && parts_ == 1)
      worker->counts = std::make_unique<BlockStates>(n, cells_a_side);
    for (int p = 0; p < (workers_asked_ == 0 ? 1 : pieces_per_worker()); ++p) {
      Piece& piece = worker->pieces[p];
      if (source == Source::kStream) {
        piece.own_text.reset(new char[text_bytes]);
        piece.text = piece.own_text.get();
      }
      piece.chunk_capacity = kChunkFrame + bound;
      piece.chunk.reset(new std::uint8_t[piece.chunk_capacity]);
      if (parts_ > 1) piece.counts = std::make_unique<BlockStates>(n, cells_a_side);
    }
    workers_.push_back(std::move(worker));
  }
  if (parts_ > 1) block_row_ = std::make_unique<BlockRow>(n, cells_a_side, row_bytes_);
}

GridPicture::~GridPicture() = default;

void GridPicture::assign_rows(Piece& piece, std::int32_t index) const {
  piece.index = index;
  if (parts_ == 1) {
    piece.first_row = index * rows_per_piece_;
    piece.rows = std::min(rows_per_piece_, rows_ - piece.first_row);
    return;
  }
  // A part of a row of blocks; in the last row, which may hold fewer lines,
  // the last parts may hold none.
  const std::int32_t block_row_first = index / parts_ * cells_per_pixel_;
  const std::int32_t block_row_end = std::min(rows_, block_row_first + cells_per_pixel_);
  piece.first_row = std::min(block_row_end, block_row_first + index % parts_ * rows_per_piece_);
  piece.rows = std::min(rows_per_piece_, block_row_end - piece.first_row);
}

namespace {

// The bytes a piece reads: its lines, and for the last one byte more, which
// is there only when the file goes on after the grid.
std::size_t wanted_of(std::int32_t rows, std::size_t line_bytes, bool last) {
  return std::size_t(rows) * line_bytes + (last ? 1 : 0);
}

}  // namespace

bool GridPicture::read(Piece& piece, std::istream& in, const std::string& read_ahead,
                       std::size_t& read_ahead_used) const {
  const bool last = piece.index == pieces_ - 1;
  const std::size_t wanted = wanted_of(piece.rows, line_bytes_, last);
  const std::size_t ahead = std::min(wanted, read_ahead.size() - read_ahead_used);
  std::memcpy(piece.text, read_ahead.data() + read_ahead_used, ahead);
  read_ahead_used += ahead;
  std::size_t got = ahead;
  if (got < wanted) {
    in.read(piece.text + got, std::streamsize(wanted - got));
    got += std::size_t(in.gcount());
  }
  piece.text_size = got;
  piece.file_ends = got < wanted || last;
  return !piece.file_ends;
}

bool GridPicture::read(Piece& piece, GridTextAtOffsets& text) const {
  const bool last = piece.index == pieces_ - 1;
  const std::size_t wanted = wanted_of(piece.rows, line_bytes_, last);
  const std::uint64_t start = std::uint64_t(piece.first_row) * line_bytes_;
  std::size_t got = 0;
  for (std::size_t now = 1; got < wanted && now > 0; got += now)
    if (!text.read_at(start + got, piece.text + got, wanted - got, now)) break;
  piece.text_size = got;
  piece.file_ends = got < wanted || last;
  return !piece.file_ends;
}

bool GridPicture::ends_whole(const char* line) const {
  const std::size_t line_end_bytes = line_bytes_ - std::size_t(n_) - 1;
  return line[n_] == line[n_ - 1] &&
         (line_end_bytes == 1 ? line[n_ + 1] == '\n'
                              : line[n_ + 1] == '\r' && line[n_ + 2] == '\n');
}

std::int32_t GridPicture::lay_out_squares(const Piece& piece, std::uint8_t*& row) const {
  std::int32_t whole_rows = 0;
  for (; whole_rows < piece.rows; ++whole_rows) {
    const std::size_t start = std::size_t(whole_rows) * line_bytes_;
    if (start + line_bytes_ > piece.text_size) break;
    const char* line = piece.text + start;
    row[0] = 0;  // the filter: none
    // The cells as pixels, eight at a time where a square is a pixel.
    std::uint8_t* pixels = row + 1;
    std::int32_t i = 0;
    bool digits = true;
    if (scale_ == 1) {
      for (; i + 8 <= n_ && digits; i += 8) {
        const std::uint64_t states = digit_words::states_of(load8(line + i));
        digits = digit_words::no_states(states) == 0;
        pixels[i / 4] = pixels_of(std::uint32_t(states));
        pixels[i / 4 + 1] = pixels_of(std::uint32_t(states >> 32));
      }
    }
    unsigned byte = 0;
    std::uint32_t in_byte = 0;
    std::size_t at = std::size_t(i) * scale_ / 4;
    for (; i < n_ && digits; ++i) {
      const unsigned state = unsigned(line[i] - '0');
      digits = state <= 2;
      for (std::uint32_t p = 0; p < scale_; ++p) {
        byte = (byte << 2) | state;
        if (++in_byte == 4) {
          pixels[at++] = std::uint8_t(byte);
          byte = 0;
          in_byte = 0;
        }
      }
    }
    if (in_byte > 0) pixels[at] = std::uint8_t(byte << (2 * (4 - in_byte)));
    if (!digits || !ends_whole(line)) break;
    // A square of many pixels repeats its picture row.
    for (std::uint32_t copy = 1; copy < scale_; ++copy)
      std::memcpy(row + copy * row_bytes_, row, row_bytes_);
    row += scale_ * row_bytes_;
  }
  return whole_rows;
}

std::int32_t GridPicture::count_blocks(Piece& piece, Worker& worker, std::uint8_t*& row) const {
  const std::int32_t cells_a_side = cells_per_pixel_;
  // Where a piece holds whole rows of blocks, it makes their pixels; a part
  // of one leaves its counts to the calling thread.
  BlockStates& counts = parts_ == 1 ? *worker.counts : *piece.counts;
  counts.clear();
  std::int32_t whole_rows = 0;
  for (; whole_rows < piece.rows; ++whole_rows) {
    const std::size_t start = std::size_t(whole_rows) * line_bytes_;
    if (start + line_bytes_ > piece.text_size) break;
    const char* line = piece.text + start;
    if (!counts.add_line(line) || !ends_whole(line)) break;
    const std::int32_t lines = (piece.first_row + whole_rows) % cells_a_side + 1;
    if (parts_ == 1 && (lines == cells_a_side || piece.first_row + whole_rows + 1 == rows_)) {
      row[0] = 0;  // the filter: none
      counts.take_row(lines, row + 1);
      row += row_bytes_;
    }
  }
  return whole_rows;
}

void GridPicture::make(Piece& piece, Worker& worker) const {
  piece.problem.reset();
  piece.compressed = 0;
  std::uint8_t* row = worker.rows.get();
  const std::int32_t whole_rows =
      cells_per_pixel_ > 1 ? count_blocks(piece, worker, row) : lay_out_squares(piece, row);
  if (whole_rows < piece.rows || piece.text_size != std::size_t(piece.rows) * line_bytes_) {
    // The fault, found by the check that reads the file byte by byte, from
    // the piece's first line, which every line before it leads up to.
    piece.problem =
        check_lines(piece.text, piece.text_size, n_, rows_, std::uint64_t(piece.first_row) + 1,
                    piece.index == 0 ? -1 : crlf_, piece.file_ends);
    if (!piece.problem) piece.problem = "the grid file changed while it was read";
    return;
  }
  piece.raw_bytes = std::uint64_t(row - worker.rows.get());
  // A part of a row of blocks has only its counts.
  if (piece.raw_bytes == 0) return;
  piece.compressed = compress_rows(worker.rows.get(), std::size_t(piece.raw_bytes),
                                   piece.index == pieces_ - 1, piece.chunk.get(), piece.adler);
}

bool GridPicture::take_part_of_block_row(const Piece& piece, std::ostream& out,
                                         unsigned long& adler) {
  BlockRow& block_row = *block_row_;
  block_row.counts.add(*piece.counts);
  if (piece.index % parts_ != parts_ - 1) return true;
  const std::int32_t first = piece.index / parts_ * cells_per_pixel_;
  block_row.row[0] = 0;  // the filter: none
  block_row.counts.take_row(std::min(cells_per_pixel_, rows_ - first), block_row.row.data() + 1);
  uLong row_adler;
  const std::size_t compressed =
      compress_rows(block_row.row.data(), row_bytes_, piece.index == pieces_ - 1,
                    block_row.chunk.data(), row_adler);
  out.write(reinterpret_cast<const char*>(block_row.chunk.data()),
            std::streamsize(kChunkFrame + compressed));
  adler = adler32_combine(adler, row_adler, z_off_t(row_bytes_));
  return bool(out);
}

GridProblem GridPicture::draw(std::istream& in, const std::string& read_ahead, std::ostream& out,
                              const RowsDrawn& rows_drawn) {
  // The pieces of a text read anywhere have no buffers of their own.
  if (source_ != Source::kStream) throw std::logic_error("a picture of a text read anywhere");
  return draw(&in, read_ahead, nullptr, out, rows_drawn);
}

GridProblem GridPicture::draw(GridTextAtOffsets& text, std::ostream& out,
                              const RowsDrawn& rows_drawn) {
  return draw(nullptr, {}, &text, out, rows_drawn);
}

// The PNG's signature, its header, its palette and the start of its zlib
// stream.
void GridPicture::write_start(std::ostream& out) const {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  out.write(kSignature, 8);
  std::uint8_t header[13];
  put_u32(header, width_);
  put_u32(header + 4, height_);
  header[8] = 2;   // bits a pixel
  header[9] = 3;   // palette indices
  header[10] = 0;  // deflate
  header[11] = 0;  // the five filters, of which only None is used
  header[12] = 0;  // not interlaced
  write_chunk(out, "IHDR", header, sizeof header);
  write_chunk(out, "PLTE", kPalette, sizeof kPalette);
  write_chunk(out, "IDAT", kZlibHeader, sizeof kZlibHeader);
}

GridPicture::Piece& GridPicture::piece_of(int worker, int slot) {
  return workers_[std::size_t(worker)]->pieces[slot];
}

bool GridPicture::make_piece(int worker, std::int64_t index, int slot) {
  Piece& piece = piece_of(worker, slot);
  if (text_) {
    assign_rows(piece, std::int32_t(index));
    if (!piece.own_text) piece.text = workers_[std::size_t(worker)]->text.get();
    read(piece, *text_);
  }
  make(piece, *workers_[std::size_t(worker)]);
  return true;
}

void GridPicture::start(GridTextAtOffsets* text) {
  text_ = text;
  pipeline_ = std::make_unique<OrderedPipeline>(
      pieces_, pieces_per_worker(),
      [this](int worker, std::int64_t index, int slot) { return make_piece(worker, index, slot); });
  // Every core makes pieces (row "Picture of a switching grid, all
  // cores"): where the workers read their own, each starts on its next as
  // soon as a slot of its own is free; from a stream, once the calling
  // thread has fed it. Where no thread can be had, the calling thread makes
  // the pieces itself.
  if (pieces_ > 1) pipeline_->start(workers_asked_, text == nullptr);
}

GridProblem GridPicture::draw(std::istream* in, const std::string& read_ahead,
                              GridTextAtOffsets* text, std::ostream& out,
                              const RowsDrawn& rows_drawn) {
  if (!pipeline_ || text_ != text) start(text);
  // From a stream the calling thread reads each piece in turn; a text that
  // can be read anywhere each worker reads itself, as it makes the piece.
  std::size_t read_ahead_used = 0;
  const auto read_in_turn = [&](std::int64_t index, int worker, int slot) {
    Piece& piece = piece_of(worker, slot);
    assign_rows(piece, std::int32_t(index));
    return read(piece, *in, read_ahead, read_ahead_used);
  };
  OrderedPipeline::Feed feed;
  if (in) feed = read_in_turn;
  // The workers stop once the picture is drawn or given up.
  const std::unique_ptr<OrderedPipeline> pipeline = std::move(pipeline_);

  write_start(out);
  GridProblem problem;
  uLong adler = adler32(0, nullptr, 0);
  const bool whole = pipeline->run(feed, [&](std::int64_t, int worker, int slot) {
    const Piece& piece = piece_of(worker, slot);
    if (piece.problem) {
      problem = piece.problem;
      return false;
    }
    if (piece.compressed > 0) {
      out.write(reinterpret_cast<const char*>(piece.chunk.get()),
                std::streamsize(kChunkFrame + piece.compressed));
      adler = adler32_combine(adler, piece.adler, z_off_t(piece.raw_bytes));
    }
    if (block_row_ && !take_part_of_block_row(piece, out, adler)) return false;
    if (rows_drawn) rows_drawn(piece.first_row + piece.rows);
    return bool(out);
  });
  if (!whole) return problem;
  // The zlib stream's checksum ends it, and the picture.
  std::uint8_t sum[4];
  put_u32(sum, std::uint32_t(adler));
  write_chunk(out, "IDAT", sum, sizeof sum);
  write_chunk(out, "IEND", nullptr, 0);
  return std::nullopt;
}
