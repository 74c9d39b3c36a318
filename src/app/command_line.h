// The command line: the dialogue, or the grid from a script (N CHOICE), with
// a seed, an output file and rows of its own; --help and --version answer
// and end; --picture draws a grid file, fitted into a size if asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "grid_file.h"
#include "line.h"

enum class Request { kRun, kHelp, kVersion, kPicture, kUsageError };

// The rows of --rows FIRST:END as given, either number left out, before the
// count is known: each a whole number, or more than any count can be.
struct RowsAsked {
  std::string text;  // FIRST:END, as the command line has it
  // Each counted from the grid's end where negative, as Python counts.
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> end;
};

// The rows asked of a grid of n, or why it has no such rows.
Failure rows_of_grid(const RowsAsked& asked, std::int32_t n, GridRows& rows);

struct Arguments {
  Request request = Request::kRun;
  std::string problem;  // for kUsageError: what was not understood
  // For kRun: the draws as srand(seed) starts them, where a seed is given;
  // the grid file, or "-" for standard output; the count and the choice
  // where the command line gives them, and then nothing is asked.
  std::optional<std::uint32_t> seed;
  std::string output = "Cell.txt";
  std::optional<std::int32_t> n;
  Fill fill = Fill::kIncorrect;
  // The rows asked for, checked against the count where it is given, and
  // then those rows of its grid; with the count from the dialogue, checked
  // once it has been read.
  std::optional<RowsAsked> rows;
  GridRows grid_rows;
  // For kPicture: the grid file and its picture, either "-" for standard
  // input and standard output; the most pixels its side may have, if asked.
  std::string grid = "Cell.txt";
  std::string picture = "Cell.png";
  std::optional<std::uint32_t> fit;
  // No progress line, even at a terminal.
  bool quiet = false;
  // Going on from what the grid file holds; the rows at their place in it.
  bool resume = false;
  bool in_place = false;
  // For kRun with the count and the choice: the command that goes on from
  // where this one stops (this one, with --resume).
  std::string go_on;
};

// The arguments as the program was given them, its own name first.
Arguments read_arguments(const std::vector<std::string>& argv);

// The text of --help.
std::string usage_text();
