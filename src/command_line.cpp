/*
 * Turns the arguments into one Request and holds the help text. The scan goes on past a known
 * option, so rank decides and not order: unknown over help, help over version, version over a
 * plain run.
 */
#include "command_line.h"

Request read_arguments(int argc, const char* const* argv, std::string& unknown) {
  Request request = Request::kRun;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help") {
      request = Request::kHelp;
    } else if (argument == "--version") {
      // "--help --version" and "--version --help" both give kHelp.
      if (request != Request::kHelp) request = Request::kVersion;
    } else {
      // "--help x" ends here with x in unknown, which no other outcome touches.
      unknown = argument;
      return Request::kUnknown;
    }
  }
  return request;
}

// The replies and options told here restate what read_count, read_choice and read_arguments
// accept, so they change together.
const char kUsage[] =
    "Usage: cellgrid [--help | --version]\n"
    "Write a square grid of three-state cells (0, 1, 2) to Cell.txt in the\n"
    "current folder.\n"
    "\n"
    "cellgrid asks for a count of cells n and whether the cells should switch,\n"
    "and reads the two replies, whole numbers, from standard input: 1 writes\n"
    "the zero grid, 2 the switching grid of random states and a three-state\n"
    "switching rule, any other choice leaves Cell.txt empty. Cell.txt then holds\n"
    "n lines of n + 1 digits. At a terminal it waits for a key before it ends.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the grid was written, or the choice was incorrect and Cell.txt emptied\n"
    "  1  the count was not a count, the grid could not fit, Cell.txt was held\n"
    "     by another program, or reading or writing failed\n"
    "  2  an unknown argument\n"
    "\n"
    "See cellgrid(1) for the switching rule and the rest.\n";
