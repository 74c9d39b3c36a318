#include "command_line.h"

// Where the whole manual is, and whether /? asks for help, as the Windows
// build sets them.
#ifndef CELLGRID_MANUAL
#define CELLGRID_MANUAL "cellgrid(1)"
#endif
#ifndef CELLGRID_SLASH_HELP
#define CELLGRID_SLASH_HELP 0
#endif
// How a run ended from outside shows in its status: by a signal on POSIX,
// by a console event on Windows, as the build sets it there.
#ifndef CELLGRID_ENDED_STATUS
#define CELLGRID_ENDED_STATUS                                                 \
  "  128+N  Signal N ended the run: the program ends by the signal itself,\n" \
  "         which a POSIX shell shows as 128+N (130 for Ctrl-C).\n"
#endif

namespace {

bool asks_for_help(const std::string& argument) {
  return argument == "--help" || argument == "-h" || (CELLGRID_SLASH_HELP && argument == "/?");
}

}  // namespace

Arguments read_arguments(int argc, const char* const* argv) {
  // An argument not understood is the answer, wherever it stands; otherwise
  // --help comes before --version, and either before --picture.
  Arguments arguments;
  bool help = false, version = false, picture = false;
  int paths = 0;  // after --picture: the grid file, then the picture
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (asks_for_help(argument)) {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--picture" && !picture) {
      picture = true;
    } else if (picture && paths < 2 && !argument.empty() && argument[0] != '-') {
      (paths++ == 0 ? arguments.grid : arguments.picture) = argument;
    } else {
      arguments.unknown = argument;
      arguments.request = Request::kUnknown;
      return arguments;
    }
  }
  if (help) {
    arguments.request = Request::kHelp;
  } else if (version) {
    arguments.request = Request::kVersion;
  } else if (picture) {
    arguments.request = Request::kPicture;
  }
  return arguments;
}

const char kUsage[] =
    "Usage: cellgrid [--help | --version | --picture [GRID [PICTURE]]]\n"
    "Write a square grid of three-state cells (0, 1, 2) to Cell.txt in the\n"
    "current folder.\n"
    "\n"
    "cellgrid asks for a count of cells n and whether the cells should switch,\n"
    "and reads the two replies, whole numbers, from standard input: 1 writes\n"
    "the zero grid, 2 the switching grid of random states and a three-state\n"
    "switching rule. Cell.txt then holds n lines of n + 1 digits. Any other\n"
    "choice prints INCORRECT CHOOSE!!! and writes no grid: an old Cell.txt is\n"
    "kept as it was, an absent one is created empty, and the status is 1. At a\n"
    "terminal it waits for a key before it ends.\n"
    "\n"
    "Options:\n"
    "  -h, --help show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --picture [GRID [PICTURE]]\n"
    "             check the grid file GRID (Cell.txt) and draw it as a PNG,\n"
    "             PICTURE (Cell.png): a square of pixels to a cell, 0 dark\n"
    "             purple, 1 teal, 2 yellow; asks nothing and does not pause\n"
    "\n"
    "Exit status:\n"
    "  0      The grid, the picture, the help or the version was written.\n"
    "  1      The count was not a count, input could not be read, the choice\n"
    "         was incorrect, the grid could not fit or have memory, Cell.txt\n"
    "         was held by another program, the grid file was not a whole grid,\n"
    "         or a read or write failed.\n"
    "  2      An unknown argument.\n" CELLGRID_ENDED_STATUS
    "\n"
    "See " CELLGRID_MANUAL " for the switching rule and the rest.\n";
