#include "platform_words.h"

const char kManualPlace[] = "cellgrid.txt, beside cellgrid.exe,";
// cmd.exe's echo passes quotes on: the replies go unquoted.
const char kPipedExamples[] =
    "  cellgrid.exe 300 2                echo 300 2 | cellgrid.exe\n"
    "  cellgrid.exe -o - 300 2 | cellgrid.exe --picture - - > grid.png\n";
const bool kSlashAsksForHelp = true;
const char kEndedFromOutside[] =
    "  other  Ctrl-C, Ctrl-Break or a closed console window ended the run,\n"
    "         with a status of Windows' own.\n";

std::string shell_word(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"&|<>^()") == std::string::npos) return word;
  // As the C runtime splits a command line: in double quotes, a quote is
  // escaped by a backslash, and the backslashes before one, or before the
  // closing quote, are doubled; cmd.exe then leaves the quoted word alone.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}
