#include "grid_reader.h"

#include <cstdio>
#include <istream>
#include <limits>

namespace {

constexpr std::size_t kChunkBytes = 1 << 16;

std::string at(std::uint64_t line, std::uint64_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// A byte as the user would name it: itself where it prints, else its code.
std::string shown(char byte) {
  const unsigned char code = static_cast<unsigned char>(byte);
  if (code >= 0x20 && code < 0x7f) return std::string("'") + byte + "'";
  char named[16];
  std::snprintf(named, sizeof named, "byte 0x%02x", code);
  return named;
}

bool is_state(char byte) { return byte >= '0' && byte <= '2'; }

// The most digits a line of a grid can have: n + 1 for the largest n.
constexpr std::uint64_t kMostDigits = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1;

// Reads `in` a chunk at a time; false at the end or on a failed read.
class Chunks {
 public:
  explicit Chunks(std::istream& in) : in_(in) {}
  bool next() {
    in_.read(buffer_, kChunkBytes);
    size_ = std::size_t(in_.gcount());
    return size_ > 0;
  }
  const char* data() const { return buffer_; }
  std::size_t size() const { return size_; }

 private:
  std::istream& in_;
  char buffer_[kChunkBytes];
  std::size_t size_ = 0;
};

}  // namespace

GridProblem count_cells(std::istream& in, std::int32_t& n, std::size_t& line_bytes,
                        std::string& read_ahead) {
  // A pipe cannot go back: what is read of it is kept to be read again.
  const std::istream::pos_type start = in.tellg();
  const bool seekable = start != std::istream::pos_type(-1);
  read_ahead.clear();
  Chunks chunks(in);
  std::uint64_t digits = 0;
  std::size_t line_end_bytes = 1;
  bool ended = false;
  while (!ended && chunks.next()) {
    if (!seekable) read_ahead.append(chunks.data(), chunks.size());
    for (std::size_t i = 0; i < chunks.size() && !ended; ++i) {
      const char byte = chunks.data()[i];
      if (is_state(byte)) {
        if (++digits > kMostDigits) return at(1, 1) + "more cells to a line than a grid can have";
      } else if (byte == '\n' || byte == '\r') {
        ended = true;
        // A CR is taken for the start of a CR LF; the check of the lines
        // finds out if it is not.
        line_end_bytes = byte == '\r' ? 2 : 1;
      } else {
        return at(1, digits + 1) + shown(byte) + " is not a cell state (0, 1 or 2)";
      }
    }
  }
  if (digits == 0 && !ended) return std::string("no cells to draw: the file is empty");
  if (!ended) return at(1, digits + 1) + "the file ends without a line end";
  if (digits < 2)
    return at(1, digits + 1) + "a line of " + std::to_string(digits) +
           (digits == 1 ? " digit" : " digits") +
           " is no grid: a grid of n cells has lines of n + 1";
  n = std::int32_t(digits - 1);
  line_bytes = std::size_t(digits) + line_end_bytes;
  if (seekable) {
    in.clear();
    in.seekg(start);
  }
  return std::nullopt;
}

namespace {

// The check of the bytes of whole lines, one after another, as a grid file
// holds them: where it is (the line and column of the next byte) and what it
// has learnt (the line end of the grid, the line's last two digits).
class LineCheck {
 public:
  LineCheck(std::int32_t n, std::int32_t rows, std::uint64_t first_line, int crlf)
      : rows_(rows), width_(std::uint64_t(n) + 1), line_(first_line), crlf_(crlf) {}

  // The first problem in these bytes, which follow those fed before.
  GridProblem feed(const char* data, std::size_t size);
  // The problem of a file that ends here.
  GridProblem end() const;

 private:
  std::int32_t rows_;                // lines of the file
  std::uint64_t width_;              // digits to a line
  std::uint64_t line_, column_ = 1;  // of the next byte
  int crlf_;                         // -1 until the first line ends
  char last_ = 0, before_last_ = 0;  // the line's last two digits
  bool after_cr_ = false;
};

GridProblem LineCheck::feed(const char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    if (line_ > std::uint64_t(rows_))
      return at(line_, column_) + "more lines than the grid's " + std::to_string(rows_);
    if (after_cr_) {
      if (data[i] != '\n') return at(line_, column_) + "a CR without the LF of a CR LF line end";
      after_cr_ = false;
      ++i;
      ++line_;
      column_ = 1;
      continue;
    }
    if (column_ <= width_) {
      while (i < size && column_ <= width_ && is_state(data[i])) {
        before_last_ = last_;
        last_ = data[i];
        ++i;
        ++column_;
      }
      if (column_ > width_) {
        if (last_ != before_last_)
          return at(line_, width_) + "the last digit, " + last_ +
                 ", does not repeat the cell before it, " + before_last_;
        continue;
      }
      if (i == size) break;
      const char byte = data[i];
      if (byte == '\n' || byte == '\r')
        return at(line_, column_) + "the line ends after " + std::to_string(column_ - 1) +
               " digits; the lines of this grid have " + std::to_string(width_);
      return at(line_, column_) + shown(byte) + " is not a cell state (0, 1 or 2)";
    }
    // The line end.
    const char byte = data[i];
    const int this_crlf = byte == '\r' ? 1 : byte == '\n' ? 0 : -1;
    if (this_crlf < 0) {
      if (is_state(byte))
        return at(line_, column_) + "the line has more than the " + std::to_string(width_) +
               " digits of this grid's lines";
      return at(line_, column_) + shown(byte) + " is not a cell state (0, 1 or 2)";
    }
    if (crlf_ >= 0 && this_crlf != crlf_)
      return at(line_, column_) + (crlf_ ? "an LF line end where the lines end in CR LF"
                                         : "a CR LF line end where the lines end in LF");
    crlf_ = this_crlf;
    ++i;
    if (this_crlf) {
      after_cr_ = true;
      ++column_;
      continue;
    }
    ++line_;
    column_ = 1;
  }
  return std::nullopt;
}

GridProblem LineCheck::end() const {
  if (after_cr_ || (line_ <= std::uint64_t(rows_) && column_ > 1))
    return at(line_, column_) + "the file ends without a line end";
  if (line_ <= std::uint64_t(rows_))
    return at(line_, 1) + "the file ends after " + std::to_string(line_ - 1) +
           " lines; the grid has " + std::to_string(rows_);
  return std::nullopt;
}

}  // namespace

GridProblem check_lines(const char* data, std::size_t size, std::int32_t n, std::int32_t rows,
                        std::uint64_t first_line, int crlf, bool file_ends) {
  LineCheck check(n, rows, first_line, crlf);
  if (GridProblem problem = check.feed(data, size)) return problem;
  return file_ends ? check.end() : std::nullopt;
}
