#include "command_line.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "platform_words.h"
#include "replies.h"

namespace {

bool asks_for_help(const std::string& argument) {
  return argument == "--help" || argument == "-h" || (kSlashAsksForHelp && argument == "/?");
}

// A whole number of decimal digits alone, leading zeros and all, checked
// digit by digit so that no length of them overflows: past `most` it stops
// at most + 1. Nothing for any other text.
std::optional<std::uint64_t> digits_of(const std::string& text, std::uint64_t most) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char digit : text) {
    value = value * 10 + std::uint64_t(digit - '0');
    if (value > most) return most + 1;
  }
  return value;
}

// A row as --rows gives it: digits, or a minus and digits for one counted
// from the end. Any number past the most rows a grid has is past its last
// row, or before its first.
std::optional<std::int64_t> row_of(const std::string& text) {
  constexpr std::uint64_t kPastAnyGrid = INT32_MAX;
  const bool from_the_end = !text.empty() && text[0] == '-';
  const std::optional<std::uint64_t> digits =
      digits_of(from_the_end ? text.substr(1) : text, kPastAnyGrid);
  if (!digits) return std::nullopt;
  return from_the_end ? -std::int64_t(*digits) : std::int64_t(*digits);
}

// FIRST:END, either side left out: two whole numbers around one colon.
std::optional<RowsAsked> rows_asked_of(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
    return std::nullopt;
  RowsAsked asked{text, std::nullopt, std::nullopt};
  const std::string first = text.substr(0, colon), end = text.substr(colon + 1);
  if (!first.empty() && !(asked.first = row_of(first))) return std::nullopt;
  if (!end.empty() && !(asked.end = row_of(end))) return std::nullopt;
  return asked;
}

// The value of an option, given as --name=VALUE or in the next argument;
// false when there is none.
bool value_of(const std::string& argument, const std::string& name, std::size_t& i,
              const std::vector<std::string>& argv, std::string& value) {
  if (argument.size() > name.size() && argument.compare(0, name.size() + 1, name + "=") == 0) {
    value = argument.substr(name.size() + 1);
    return true;
  }
  if (i + 1 >= argv.size()) return false;
  value = argv[++i];
  return true;
}

bool is_option(const std::string& argument, const char* name) {
  return argument == name || argument.rfind(std::string(name) + "=", 0) == 0;
}

// What the command line has said so far.
struct Reading {
  Arguments arguments;
  bool help = false, version = false, picture = false, output = false, options_end = false;
  std::vector<std::string> words;  // the operands, or after --picture its files
};

// Reads the option at argv[i], and its value: what was wrong, if anything.
Failure read_option(const std::vector<std::string>& argv, std::size_t& i, Reading& reading) {
  Arguments& arguments = reading.arguments;
  const std::string& argument = argv[i];
  std::string value;
  if (argument == "--") {
    reading.options_end = true;
  } else if (argument == "--version") {
    reading.version = true;
  } else if (argument == "--quiet" || argument == "-q") {
    arguments.quiet = true;
  } else if (argument == "--resume") {
    arguments.resume = true;
  } else if (argument == "--in-place") {
    arguments.in_place = true;
  } else if (argument == "--picture" && !reading.picture) {
    reading.picture = true;
  } else if (is_option(argument, "--seed")) {
    if (!value_of(argument, "--seed", i, argv, value)) return "--seed needs a seed";
    const std::optional<std::uint64_t> seed = digits_of(value, 0xffffffffu);
    if (!seed || *seed > 0xffffffffu)
      return "the seed '" + value + "' is not a whole number from 0 to 4294967295";
    arguments.seed = std::uint32_t(*seed);
  } else if (is_option(argument, "--output") || argument == "-o") {
    if (!value_of(argument, "--output", i, argv, value) || value.empty())
      return argument + " needs a file";
    arguments.output = value;
    reading.output = true;
  } else if (is_option(argument, "--rows")) {
    if (!value_of(argument, "--rows", i, argv, value)) return "--rows needs FIRST:END";
    arguments.rows = rows_asked_of(value);
    if (!arguments.rows)
      return "--rows " + value + ": not FIRST:END, two whole numbers around one colon";
    // Rows counted from either end alike are in order or not, whatever the
    // count; one of each is known only against it.
    const RowsAsked& rows = *arguments.rows;
    if (rows.first && rows.end && (*rows.first < 0) == (*rows.end < 0) && *rows.first > *rows.end)
      return "--rows " + value + ": FIRST is past END";
  } else if (is_option(argument, "--fit")) {
    if (!value_of(argument, "--fit", i, argv, value)) return "--fit needs a size";
    const std::optional<std::uint64_t> fit = digits_of(value, INT32_MAX);
    if (!fit || *fit == 0 || *fit > INT32_MAX)
      return "the fit '" + value + "' is not a whole number from 1 to 2147483647";
    arguments.fit = std::uint32_t(*fit);
  } else {
    return "unknown argument '" + argument + "'";
  }
  return std::nullopt;
}

// The files of --picture, or the count and the choice, with the options
// that go with them.
Failure read_operands(Reading& reading) {
  Arguments& arguments = reading.arguments;
  const std::vector<std::string>& words = reading.words;
  for (const std::string& word : words)
    if (word.empty()) return "unknown argument ''";
  if (reading.picture) {
    if (arguments.seed || reading.output) return "--picture takes no --seed and no --output";
    if (arguments.rows) return "--picture takes no --rows";
    if (arguments.resume || arguments.in_place)
      return "--picture takes no --resume and no --in-place";
    if (words.size() > 2) return "unknown argument '" + words[2] + "'";
    if (words.size() > 0) arguments.grid = words[0];
    if (words.size() > 1) arguments.picture = words[1];
    return std::nullopt;
  }
  if (arguments.fit) return "--fit goes with --picture";
  // Standard output can neither be read back nor written at a place.
  if (arguments.output == kStandardStream && arguments.resume)
    return "--resume needs a file to go on in, and standard output cannot be read back";
  if (arguments.output == kStandardStream && arguments.in_place)
    return "--in-place needs a file to write the rows in, and standard output has no places";
  if (words.empty()) return std::nullopt;
  // The count is the whole word; the choice, as the dialogue reads it, the
  // number at its start. The first word at fault is the one named: a third
  // word is blamed only after a count and a choice.
  std::int32_t n = 0;
  if (Failure not_a_count = read_count_word(words[0], n))
    return words[0] + ": " + not_a_count->words();
  if (words.size() < 2)
    return "the count of cells " + words[0] + " needs a choice after it, 1 or 2";
  std::istringstream choice(words[1]);
  Fill fill = Fill::kIncorrect;
  read_choice(choice, fill);
  if (fill == Fill::kIncorrect)
    return words[1] + ": the choice is neither 1 (no switching) nor 2 (switching)";
  if (words.size() > 2) return "unknown argument '" + words[2] + "' after the count and the choice";
  if (arguments.rows)
    if (Failure no_such_rows = rows_of_grid(*arguments.rows, n, arguments.grid_rows))
      return no_such_rows;
  arguments.n = n;
  arguments.fill = fill;
  return std::nullopt;
}

// The command as it was given, with --resume where it had none.
std::string command_that_goes_on(const std::vector<std::string>& argv) {
  std::string command = shell_word(argv.empty() ? "cellgrid" : argv[0]);
  if (std::find(argv.begin(), argv.end(), "--resume") == argv.end()) command += " --resume";
  for (std::size_t i = 1; i < argv.size(); ++i) command += " " + shell_word(argv[i]);
  return command;
}

}  // namespace

// A row still outside the grid once counted from its end is refused, where
// Python would drop it: a part that asks for it is a mistake.
Failure rows_of_grid(const RowsAsked& asked, std::int32_t n, GridRows& rows) {
  const std::int64_t first = asked.first.value_or(0) + (asked.first.value_or(0) < 0 ? n : 0);
  const std::int64_t end = asked.end ? *asked.end + (*asked.end < 0 ? n : 0) : std::int64_t(n);
  const std::string before_the_grid =
      " is before the first of the grid's " + std::to_string(n) + " rows";
  if (first < 0) return "--rows " + asked.text + ": FIRST" + before_the_grid;
  if (end < 0) return "--rows " + asked.text + ": END" + before_the_grid;
  const std::string rows_of_n = " is past the grid's " + std::to_string(n) + " rows";
  if (end > std::int64_t(n)) return "--rows " + asked.text + ": END" + rows_of_n;
  if (first > end)
    return "--rows " + asked.text + ": FIRST" + (asked.end ? " is past END" : rows_of_n);
  rows = {std::int32_t(first), std::int32_t(end)};
  return std::nullopt;
}

Arguments read_arguments(const std::vector<std::string>& argv) {
  // An argument not understood is the answer, wherever it stands; otherwise
  // --help comes before --version, and either before the rest.
  Reading reading;
  Arguments& arguments = reading.arguments;
  const auto refused = [&arguments](const std::string& problem) {
    arguments.request = Request::kUsageError;
    arguments.problem = problem;
    return arguments;
  };
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    const bool option = !reading.options_end && argument.size() > 1 && argument[0] == '-';
    if (!reading.options_end && asks_for_help(argument)) {
      reading.help = true;
    } else if (!option) {
      reading.words.push_back(argument);
    } else if (Failure problem = read_option(argv, i, reading)) {
      return refused(problem->words());
    }
  }
  if (Failure problem = read_operands(reading)) return refused(problem->words());
  if (arguments.n) arguments.go_on = command_that_goes_on(argv);
  if (reading.help) {
    arguments.request = Request::kHelp;
  } else if (reading.version) {
    arguments.request = Request::kVersion;
  } else if (reading.picture) {
    arguments.request = Request::kPicture;
  }
  return arguments;
}

std::string usage_text() {
  return std::string() +
         "Usage: cellgrid [--seed S] [--output FILE | -o FILE] [--rows FIRST:END]\n"
         "                [--resume] [--in-place] [--quiet] [N CHOICE]\n"
         "       cellgrid --picture [--fit S] [--quiet] [GRID [PICTURE]]\n"
         "       cellgrid --help | --version\n"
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
         "From a script, give the replies as N CHOICE: nothing is asked, there is\n"
         "no pause, and a count or choice that is wrong is refused before anything\n"
         "is written (status 2). The replies may also be piped in:\n" +
         kPipedExamples +
         "\n"
         "Options (a value may also follow the name and =, as in --seed=5):\n"
         "  --seed S   draw as srand(S) and then rand() % 3 do, S from 0 to\n"
         "             4294967295; without it the generator is never seeded, and\n"
         "             every switching grid of a size is the same\n"
         "  -o, --output FILE\n"
         "             write the grid to FILE instead of Cell.txt; - is standard\n"
         "             output, and then the dialogue goes to standard error\n"
         "  --rows FIRST:END\n"
         "             write rows FIRST up to but not including END, counted from\n"
         "             0, or from the end where negative, as Python counts: the\n"
         "             bytes they take in the whole grid's file; FIRST: runs to the\n"
         "             last row, :END starts at the first, --rows=-10: is the last\n"
         "             ten\n"
         "  --resume   go on from what the grid file holds: keep the grid's rows\n"
         "             from its start, cut what follows, write the rest; a file of\n"
         "             another grid is refused and kept. A run ended early tells\n"
         "             the command that goes on\n"
         "  --in-place write the rows of --rows at their place in the grid file,\n"
         "             keeping its other bytes, so that runs of other rows at once\n"
         "             make one file; with --resume, only the bytes not right\n"
         "  --picture [GRID [PICTURE]]\n"
         "             check the grid file GRID (Cell.txt) and draw it as a PNG,\n"
         "             PICTURE (Cell.png): a square of pixels to a cell, 0 dark\n"
         "             purple, 1 teal, 2 yellow; - is standard input as GRID and\n"
         "             standard output as PICTURE; asks nothing and does not pause\n"
         "  --fit S    with --picture, at most S by S pixels: a pixel to a block of\n"
         "             cells where the grid is larger, in the state most of them\n"
         "             have, a tie going to the lowest\n"
         "  -q, --quiet\n"
         "             show no progress line; without it a run of more than a\n"
         "             second shows one where standard error is a terminal\n"
         "  -h, --help show this help and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0      The grid, the picture, the help or the version was written.\n"
         "  1      The count was not a count or had not the rows asked, input could\n"
         "         not be read, the choice was incorrect, the grid could not fit or\n"
         "         have memory, the grid file was held by another program, was not\n"
         "         a whole grid or held another grid to go on from, or a read or\n"
         "         write failed.\n"
         "  2      The command line was not understood: an unknown argument, or a\n"
         "         count, choice, seed, rows or fit that is wrong.\n" +
         kEndedFromOutside +
         "\n"
         "See " +
         kManualPlace + " for the switching rule and the rest.\n";
}
