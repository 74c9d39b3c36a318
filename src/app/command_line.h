// The command line: no arguments runs the dialogue; --help and --version
// answer and end; --picture draws a grid file.
#pragma once

#include <string>

enum class Request { kRun, kHelp, kVersion, kPicture, kUnknown };

struct Arguments {
  Request request = Request::kRun;
  std::string unknown;            // for kUnknown: the first argument not known
  std::string grid = "Cell.txt";  // for kPicture: the grid file and its picture
  std::string picture = "Cell.png";
};

Arguments read_arguments(int argc, const char* const* argv);

// The text of --help.
extern const char kUsage[];
