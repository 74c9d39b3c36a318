// The command line: the dialogue, or the grid from a script (N CHOICE), with
// a seed and an output file of its own; --help and --version answer and
// end; --picture draws a grid file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grid_file.h"

enum class Request { kRun, kHelp, kVersion, kPicture, kUsageError };

struct Arguments {
  Request request = Request::kRun;
  std::string problem;  // for kUsageError: what was not understood
  // For kRun: the draws as srand(seed) starts them, where a seed is given;
  // the grid file, or "-" for standard output; the count and the choice
  // where the command line gives them, and then nothing is asked.
  std::optional<std::uint32_t> seed;
  std::string output = "Cell.txt";
  std::optional<std::int32_t> n;
  Fill fill = Fill::kNone;
  // For kPicture: the grid file and its picture, either "-" for standard
  // input and standard output.
  std::string grid = "Cell.txt";
  std::string picture = "Cell.png";
};

// The arguments as the program was given them, its own name first.
Arguments read_arguments(const std::vector<std::string>& argv);

// The text of --help.
std::string usage_text();
