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

Drawn draw(const std::string& text, int workers, std::size_t piece_bytes,
           Source source = Source::kStream, const std::string& read_ahead_part = {}) {
  const FirstLine first = first_line(text);
  EXPECT_FALSE(first.problem);
  const std::int32_t n = first.n;
  const std::size_t line_bytes = first.line_bytes;
  GridPicture picture(n, line_bytes, workers, source, piece_bytes);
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
        check_lines(fault.text.data(), fault.text.size(), first.n, 1, -1, true);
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
