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

// Reads the bytes read ahead, then `in` a chunk at a time; false at the end
// or on a failed read.
class Chunks {
 public:
  explicit Chunks(std::istream& in, const std::string& read_ahead = {})
      : in_(in), read_ahead_(read_ahead) {}
  bool next() {
    if (!read_ahead_given_) {
      read_ahead_given_ = true;
      data_ = read_ahead_.data();
      size_ = read_ahead_.size();
      if (size_ > 0) return true;
    }
    data_ = buffer_;
    in_.read(buffer_, kChunkBytes);
    size_ = std::size_t(in_.gcount());
    return size_ > 0;
  }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::istream& in_;
  const std::string& read_ahead_;
  bool read_ahead_given_ = false;
  const char* data_ = nullptr;
  char buffer_[kChunkBytes];
  std::size_t size_ = 0;
};

}  // namespace

GridProblem count_cells(std::istream& in, std::int32_t& n, std::string& read_ahead) {
  // A pipe cannot go back: what is read of it is kept to be read again.
  const std::istream::pos_type start = in.tellg();
  const bool seekable = start != std::istream::pos_type(-1);
  read_ahead.clear();
  Chunks chunks(in);
  std::uint64_t digits = 0;
  bool ended = false;
  while (!ended && chunks.next()) {
    if (!seekable) read_ahead.append(chunks.data(), chunks.size());
    for (std::size_t i = 0; i < chunks.size() && !ended; ++i) {
      const char byte = chunks.data()[i];
      if (is_state(byte)) {
        if (++digits > kMostDigits) return at(1, 1) + "more cells to a line than a grid can have";
      } else if (byte == '\n' || byte == '\r') {
        ended = true;
      } else {
        return at(1, digits + 1) + shown(byte) + " is not a cell state (0, 1 or 2)";
      }
    }
  }
  if (digits == 0 && !ended) return std::string("no cells to draw: the file is empty");
  if (!ended) return at(1, digits + 1) + "the file ends without a line end";
  if (digits < 2)
    return at(1, digits + 1) + "a line of " + std::to_string(digits) +
           " digits is no grid: a grid of n cells has lines of n + 1";
  n = std::int32_t(digits - 1);
  if (seekable) {
    in.clear();
    in.seekg(start);
  }
  return std::nullopt;
}

GridProblem read_grid(std::istream& in, std::int32_t n, GridRows& rows,
                      const std::string& read_ahead) {
  const std::uint64_t width = std::uint64_t(n) + 1;  // digits to a line
  Chunks chunks(in, read_ahead);
  std::uint64_t line = 1, column = 1;  // of the next byte
  char last = 0, before_last = 0;      // the line's last two digits
  int crlf = -1;                       // unknown until the first line ends
  bool after_cr = false;
  while (chunks.next()) {
    const char* data = chunks.data();
    const std::size_t size = chunks.size();
    std::size_t i = 0;
    while (i < size) {
      if (line > std::uint64_t(n))
        return at(line, column) + "more lines than the grid's " + std::to_string(n);
      if (after_cr) {
        if (data[i] != '\n') return at(line, column) + "a CR without the LF of a CR LF line end";
        after_cr = false;
        ++i;
        if (!rows.row_done(std::int32_t(line))) return std::nullopt;
        ++line;
        column = 1;
        continue;
      }
      if (column <= width) {
        // A run of digits within the line, handed on at once.
        const std::size_t start = i;
        while (i < size && column <= width && is_state(data[i])) {
          before_last = last;
          last = data[i];
          ++i;
          ++column;
        }
        // The repeated last digit is not a cell of its own.
        const std::size_t cells_end = column > width ? i - 1 : i;
        if (cells_end > start) rows.cells(data + start, cells_end - start);
        if (column > width) {
          if (last != before_last)
            return at(line, width) + "the last digit, " + last +
                   ", does not repeat the cell before it, " + before_last;
          continue;
        }
        if (i == size) break;
        const char byte = data[i];
        if (byte == '\n' || byte == '\r')
          return at(line, column) + "the line ends after " + std::to_string(column - 1) +
                 " digits; the lines of this grid have " + std::to_string(width);
        return at(line, column) + shown(byte) + " is not a cell state (0, 1 or 2)";
      }
      // The line end.
      const char byte = data[i];
      const int this_crlf = byte == '\r' ? 1 : byte == '\n' ? 0 : -1;
      if (this_crlf < 0) {
        if (is_state(byte))
          return at(line, column) + "the line has more than the " + std::to_string(width) +
                 " digits of this grid's lines";
        return at(line, column) + shown(byte) + " is not a cell state (0, 1 or 2)";
      }
      if (crlf >= 0 && this_crlf != crlf)
        return at(line, column) + (crlf ? "an LF line end where the lines end in CR LF"
                                        : "a CR LF line end where the lines end in LF");
      crlf = this_crlf;
      ++i;
      if (this_crlf) {
        after_cr = true;
        ++column;
        continue;
      }
      if (!rows.row_done(std::int32_t(line))) return std::nullopt;
      ++line;
      column = 1;
    }
  }
  if (after_cr || (line <= std::uint64_t(n) && column > 1))
    return at(line, column) + "the file ends without a line end";
  if (line <= std::uint64_t(n))
    return at(line, 1) + "the file ends after " + std::to_string(line - 1) +
           " lines; the grid has " + std::to_string(n);
  return std::nullopt;
}
