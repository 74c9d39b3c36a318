// Reads a grid file back and checks it: n lines (n >= 1) of n + 1 digits 0,
// 1 or 2, or as many lines as a file of some of a grid's rows has, each line
// ending in LF or each in CR LF, the last two digits of a line equal. What
// is wrong is said with its line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

// What is wrong with a grid file, in words; nothing when all is well.
using GridProblem = std::optional<std::string>;

// The count of cells n and the bytes of a line with its line end, from the
// first line of `in`; or what is wrong with that line (after a failed read,
// see `in`). A line longer than any grid's is refused as soon as it is. `in`
// is left where it was where it can seek; a pipe cannot, and what was read
// of it is left in read_ahead.
GridProblem count_cells(std::istream& in, std::int32_t& n, std::size_t& line_bytes,
                        std::string& read_ahead);

// The first problem in the bytes of lines of a grid of n cells, `rows` of
// them in the file (n for a whole grid), from line first_line on, whose
// lines end in CR LF (crlf 1), in LF (0), or as the first line says (-1, for
// the file's start); with file_ends, the file ends after them. Every byte of a grid file is checked
// by this, in order, so that the problem and its place are the same however the file is cut into
// pieces of whole lines.
GridProblem check_lines(const char* data, std::size_t size, std::int32_t n, std::int32_t rows,
                        std::uint64_t first_line, int crlf, bool file_ends);
