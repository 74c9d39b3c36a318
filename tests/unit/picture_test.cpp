// The picture drawn in pieces on many threads: decoded on its own, cell by
// cell, at sizes that make one piece or many, a short last one and a square
// of many pixels; and a malformed grid refused with the problem and place
// that the check of the whole file in one pass finds, wherever the fault is.
#include "picture.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/png_decode.h"

namespace {

// A switching-like grid of n random cells, each line's last digit repeated.
std::string grid_text(int n, const std::string& line_end, unsigned seed) {
  std::mt19937 generator(seed);
  std::string text;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) text += char('0' + generator() % 3);
    text += text.back();
    text += line_end;
  }
  return text;
}

struct Drawn {
  GridProblem problem;
  std::string png;
};

// The count of cells and the bytes of a line, as the first line gives them.
struct FirstLine {
  GridProblem problem;
  std::int32_t n = 0;
  std::size_t line_bytes = 0;
};

FirstLine first_line(const std::string& text) {
  std::istringstream probe(text);
  FirstLine first;
  std::string ahead;
  first.problem = count_cells(probe, first.n, first.line_bytes, ahead);
  return first;
}

// A text that can be read anywhere, as a regular file can.
class StringTextAt : public GridTextAtOffsets {
 public:
  explicit StringTextAt(const std::string& text) : text_(text) {}
  bool read_at(std::uint64_t offset, char* bytes, std::size_t count, std::size_t& got) override {
    got = offset < text_.size() ? text_.copy(bytes, count, std::size_t(offset)) : 0;
    return true;
  }

 private:
  const std::string& text_;
};

using Source = GridPicture::Source;

// The picture of the text, a whole grid or, where `rows` says so, that many
// lines of one.
Drawn draw(const std::string& text, int workers, std::size_t piece_bytes,
           Source source = Source::kStream, const std::string& read_ahead_part = {},
           std::uint32_t fit = 0, std::int32_t rows = -1) {
  const FirstLine first = first_line(text);
  EXPECT_FALSE(first.problem);
  const std::int32_t n = first.n;
  const std::size_t line_bytes = first.line_bytes;
  GridPicture picture(n, rows < 0 ? n : rows, line_bytes, workers, source, piece_bytes, fit);
  std::ostringstream out;
  Drawn drawn;
  if (source == Source::kStream) {
    // A pipe's first bytes come from what was read ahead of it.
    std::istringstream in(text.substr(read_ahead_part.size()));
    drawn.problem = picture.draw(in, read_ahead_part, out);
  } else {
    StringTextAt at(text);
    drawn.problem = picture.draw(at, out);
  }
  drawn.png = out.str();
  return drawn;
}

const char* name_of(Source source) {
  return source == Source::kStream ? "read in order" : "each worker reading its own";
}

void expect_picture_of(const std::string& png_file, const std::string& text, int n) {
  const DecodedPng png = decode_png(png_file);
  ASSERT_EQ(png.problem, "");
  const std::uint32_t scale = pixels_per_cell(n);
  ASSERT_EQ(png.width, std::uint32_t(n) * scale);
  ASSERT_EQ(png.height, png.width);
  const std::size_t line = text.find('\n') + 1;
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x) {
      const int cell = text[(y / scale) * line + x / scale] - '0';
      if (png.pixels[std::size_t(y) * png.width + x] != cell)
        FAIL() << "pixel (" << x << ", " << y << ") is not cell (" << x / scale << ", " << y / scale
               << ")";
    }
}

TEST(GridPicture, EveryCellOnAnyNumberOfWorkersAndPieces) {
  struct Case {
    int n;
    std::size_t piece_bytes;
  };
  const Case cases[] = {
      {1, GridPicture::kPieceBytes},  // one cell, 64 pixels a side
      {7, 1},                         // a line a piece, squares of 64 pixels
      {100, 1000},                    // nine lines a piece, the last piece short
      {513, 3 * 515},                 // a pixel a cell, three lines a piece
      {1000, 64 * 1024},
      {1001, GridPicture::kPieceBytes},
  };
  for (const Case& c : cases)
    for (const std::string line_end : {"\n", "\r\n"}) {
      const std::string text = grid_text(c.n, line_end, unsigned(c.n));
      for (int workers : {0, 1, 3, 8})
        for (Source source : {Source::kStream, Source::kTextAt}) {
          SCOPED_TRACE("n = " + std::to_string(c.n) + ", pieces of " +
                       std::to_string(c.piece_bytes) + " bytes, " + std::to_string(workers) +
                       " workers" + (line_end.size() == 2 ? ", CR LF" : "") + ", " +
                       name_of(source));
          const Drawn drawn = draw(text, workers, c.piece_bytes, source);
          ASSERT_FALSE(drawn.problem) << *drawn.problem;
          expect_picture_of(drawn.png, text, c.n);
        }
    }
}

// The most common state of each block of k by k cells, counted one cell at a
// time, a tie going to the lowest state, of a text of `rows` lines of a grid
// of n.
int most_common_state(const std::string& text, int n, int k, std::uint32_t x, std::uint32_t y,
                      int rows) {
  const std::size_t line = text.find('\n') + 1;
  int counts[3] = {0, 0, 0};
  for (int row = int(y) * k; row < std::min(rows, int(y + 1) * k); ++row)
    for (int column = int(x) * k; column < std::min(n, int(x + 1) * k); ++column)
      ++counts[text[std::size_t(row) * line + std::size_t(column)] - '0'];
  int state = 0;
  for (int s = 1; s < 3; ++s)
    if (counts[s] > counts[state]) state = s;
  return state;
}

// The picture of `rows` lines of a grid of n, width by height pixels: each
// pixel its block's most common state, blocks of k cells a side, or where k
// is 1, its cell's square.
void expect_blocks_of(const std::string& png_file, const std::string& text, int n, int rows, int k,
                      std::uint32_t width, std::uint32_t height) {
  const DecodedPng png = decode_png(png_file);
  ASSERT_EQ(png.problem, "");
  ASSERT_EQ(png.width, width);
  ASSERT_EQ(png.height, height);
  const std::uint32_t scale = k == 1 ? width / std::uint32_t(n) : 1;
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x) {
      const int wanted = most_common_state(text, n, k, x / scale, y / scale, rows);
      if (png.pixels[std::size_t(y) * png.width + x] != wanted)
        FAIL() << "pixel (" << x << ", " << y << ") is not its cell's or block's state";
    }
}

// Fitted into S pixels a side: blocks of k cells, k the least with
// ceil(n / k) <= S, whether n is a multiple of k or not, with pieces that
// hold whole rows of blocks and pieces that hold parts of one; a grid of no
// more than S cells keeps squares, as large as fit.
TEST(GridPicture, FittedPictureShowsEachBlocksMostCommonState) {
  struct Case {
    int n;
    std::uint32_t fit;
    std::size_t piece_bytes;
    int k;               // cells a side of a pixel's block
    std::uint32_t side;  // of the picture
  };
  const Case cases[] = {
      {10, 3, 1, 4, 3},                         // a part of a row of blocks a piece
      {12, 4, GridPicture::kPieceBytes, 3, 4},  // n a multiple of k
      {12, 4, 14 * 2, 3, 4},                    // two lines a piece, rows of blocks of three
      {1000, 7, 1002 * 30, 143, 7},             // parts of 30 lines, a short last row
      {1000, 300, 1002 * 40, 4, 250},           // ten rows of blocks a piece
      {1000, 63, 1002 * 48, 16, 63},            // the narrowest wide blocks
      {1003, 67, 1005 * 4, 15, 67},             // the widest narrow ones, in parts
      {999, 1000, GridPicture::kPieceBytes, 1, 999},
      {7, 100, GridPicture::kPieceBytes, 1, 98},  // squares of 14, not 64
      {5, 1, 1, 5, 1},
  };
  for (const Case& c : cases) {
    const std::string text = grid_text(c.n, "\n", unsigned(c.n) + c.fit);
    for (int workers : {0, 3})
      for (Source source : {Source::kStream, Source::kTextAt}) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", fit " + std::to_string(c.fit) +
                     ", pieces of " + std::to_string(c.piece_bytes) + " bytes, " +
                     std::to_string(workers) + " workers, " + name_of(source));
        const Drawn drawn = draw(text, workers, c.piece_bytes, source, {}, c.fit);
        ASSERT_FALSE(drawn.problem) << *drawn.problem;
        expect_blocks_of(drawn.png, text, c.n, c.n, c.k, c.side, c.side);
      }
  }
}

// Some rows of a grid (a slice, a part) make a picture as wide as the grid
// and as tall as the rows, cell by cell, or fitted: blocks of k cells, k the
// least with ceil(max(n, rows) / k) <= S.
TEST(GridPicture, RowsOfAGridAreDrawnAsWideAsTheGrid) {
  struct Case {
    int n, rows;
    std::uint32_t fit;
    std::size_t piece_bytes;
    int k;  // cells a side of a pixel's block; 1 unfitted
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {10, 3, 0, 1, 1, 520, 156},  // squares of 52, as for the whole grid
      {1000, 1, 0, 1002 * 7, 1, 1000, 1},
      {1000, 333, 0, 1002 * 7, 1, 1000, 333},
      {700, 2, 0, 702 * 300, 1, 700, 2},
      {1000, 333, 100, 1002 * 40, 10, 100, 34},  // the longer side fits
      {1000, 333, 100, 1002 * 3, 10, 100, 34},   // in parts of rows of blocks
      {1000, 5, 7, 1002, 143, 7, 1},
      {12, 5, 100, 14 * 2, 1, 96, 40},  // squares of 8 that fit 12 cells in 100
  };
  for (const Case& c : cases) {
    const std::string whole = grid_text(c.n, "\n", unsigned(c.n + c.rows));
    const std::string text = whole.substr(0, std::size_t(c.rows) * std::size_t(c.n + 2));
    for (int workers : {0, 3})
      for (Source source : {Source::kStream, Source::kTextAt}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows of a grid of " + std::to_string(c.n) +
                     ", fit " + std::to_string(c.fit) + ", " + std::to_string(workers) +
                     " workers, " + name_of(source));
        const Drawn drawn = draw(text, workers, c.piece_bytes, source, {}, c.fit, c.rows);
        ASSERT_FALSE(drawn.problem) << *drawn.problem;
        expect_blocks_of(drawn.png, text, c.n, c.rows, c.k, c.width, c.height);
      }
  }
}

// Ties go to the lowest state, in blocks of 2 by 2: two 0s and two 1s, two 1s
// and two 2s, two 0s and two 2s; and two 2s beside a 0 and a 1 are the most.
TEST(GridPicture, FittedPictureGivesATieToTheLowestState) {
  const std::string text =
      "01122\n"
      "10211\n"
      "02022\n"
      "12200\n";
  for (std::size_t piece_bytes : {std::size_t(6), GridPicture::kPieceBytes}) {
    const Drawn drawn = draw(text, 0, piece_bytes, Source::kStream, {}, 2);
    ASSERT_FALSE(drawn.problem) << *drawn.problem;
    const DecodedPng png = decode_png(drawn.png);
    ASSERT_EQ(png.problem, "");
    ASSERT_EQ(png.width, 2u);
    EXPECT_EQ(png.pixels, (std::vector<std::uint8_t>{0, 1, 2, 0}));
  }
}

// What a pipe gave before the drawing began is drawn first.
TEST(GridPicture, TextReadAheadComesFirst) {
  const std::string text = grid_text(600, "\n", 5);
  for (std::size_t ahead : {std::size_t(10), std::size_t(602), std::size_t(5000)}) {
    const Drawn drawn = draw(text, 3, 6020, Source::kStream, text.substr(0, ahead));
    ASSERT_FALSE(drawn.problem) << *drawn.problem;
    expect_picture_of(drawn.png, text, 600);
  }
}

// Each fault at the start, in the middle and in the last piece: the problem
// is the one-pass check's, on one thread or many, whatever the pieces.
TEST(GridPicture, MalformedGridIsRefusedAsTheOnePassCheckFindsIt) {
  const int n = 40;
  const std::string lf = grid_text(n, "\n", 1), crlf = grid_text(n, "\r\n", 2);
  const std::size_t line = std::size_t(n) + 2;
  struct Fault {
    const char* name;
    std::string text;
  };
  std::vector<Fault> faults;
  for (int row : {0, 17, n - 1}) {
    const std::size_t at = std::size_t(row) * line;
    std::string bad = lf;
    bad[at + 5] = '3';
    faults.push_back({"a digit 3", bad});
    bad = lf;
    bad[at + 5] = 'x';
    faults.push_back({"a letter", bad});
    bad = lf;
    bad[at + n] = bad[at + n - 1] == '0' ? '1' : '0';
    faults.push_back({"a last digit that does not repeat", bad});
    faults.push_back({"a short line", lf.substr(0, at + 3) + lf.substr(at + 4)});
    faults.push_back({"a long line", lf.substr(0, at + 3) + "1" + lf.substr(at + 3)});
    bad = lf;
    bad[at + n + 1] = '\r';
    faults.push_back({"a CR without its LF", bad});
    const std::size_t crlf_at = std::size_t(row) * (line + 1);
    faults.push_back({"an LF among CR LF lines",
                      crlf.substr(0, crlf_at + n + 1) + crlf.substr(crlf_at + n + 2)});
    faults.push_back(
        {"a CR LF among LF lines", lf.substr(0, at + n + 1) + "\r" + lf.substr(at + n + 1)});
    faults.push_back({"a file cut short", lf.substr(0, at + 7)});
    if (row < n - 1) faults.push_back({"a file cut after a line", lf.substr(0, at + line)});
  }
  faults.push_back({"a line more", lf + lf.substr(0, line)});
  faults.push_back({"a byte more", lf + "0"});
  for (const Fault& fault : faults) {
    // A fault that the first line shows is refused before any drawing.
    const FirstLine first = first_line(fault.text);
    if (first.problem) continue;
    const GridProblem expected =
        check_lines(fault.text.data(), fault.text.size(), first.n, first.n, 1, -1, true);
    ASSERT_TRUE(expected) << fault.name;
    for (std::size_t piece_bytes : {std::size_t(1), 3 * line, std::size_t(1) << 19})
      for (int workers : {0, 2, 5})
        for (Source source : {Source::kStream, Source::kTextAt}) {
          const Drawn drawn = draw(fault.text, workers, piece_bytes, source);
          EXPECT_EQ(drawn.problem, expected)
              << fault.name << ", pieces of " << piece_bytes << " bytes, " << workers
              << " workers, " << name_of(source);
        }
  }
}

}  // namespace
