#include "platform_words.h"

const char kManualPlace[] = "cellgrid(1)";
const char kPipedExamples[] =
    "  cellgrid 300 2                    echo \"300 2\" | cellgrid\n"
    "  cellgrid -o - 300 2 | cellgrid --picture - - > grid.png\n";
const bool kSlashAsksForHelp = false;
const char kEndedFromOutside[] =
    "  128+N  Signal N ended the run: the program ends by the signal itself,\n"
    "         which a POSIX shell shows as 128+N (130 for Ctrl-C).\n";

std::string shell_word(const std::string& word) {
  static const char kPlain[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  // In single quotes nothing is special but the quote itself, which ends
  // them, is given escaped, and opens them again.
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
