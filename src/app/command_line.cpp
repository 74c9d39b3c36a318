#include "command_line.h"

#include <sstream>
#include <string>
#include <vector>

#include "platform_words.h"
#include "replies.h"

namespace {

bool asks_for_help(const std::string& argument) {
  return argument == "--help" || argument == "-h" || (kSlashAsksForHelp && argument == "/?");
}

// A seed: decimal digits alone, from 0 to 4294967295, leading zeros and all.
std::optional<std::uint32_t> seed_of(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char digit : text) {
    value = value * 10 + std::uint64_t(digit - '0');
    if (value > 0xffffffffu) return std::nullopt;
  }
  return std::uint32_t(value);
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

}  // namespace

Arguments read_arguments(const std::vector<std::string>& argv) {
  // An argument not understood is the answer, wherever it stands; otherwise
  // --help comes before --version, and either before the rest.
  Arguments arguments;
  bool help = false, version = false, picture = false, output = false, options_end = false;
  std::vector<std::string> words;  // the operands, or after --picture its files
  const auto refuse = [&arguments](const std::string& problem) {
    arguments.request = Request::kUsageError;
    arguments.problem = problem;
    return arguments;
  };
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    const bool option = !options_end && argument.size() > 1 && argument[0] == '-';
    std::string value;
    if (!options_end && asks_for_help(argument)) {
      help = true;
    } else if (!option) {
      words.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--picture" && !picture) {
      picture = true;
    } else if (argument == "--seed" || argument.rfind("--seed=", 0) == 0) {
      if (!value_of(argument, "--seed", i, argv, value)) return refuse("--seed needs a seed");
      arguments.seed = seed_of(value);
      if (!arguments.seed)
        return refuse("the seed '" + value + "' is not a whole number from 0 to 4294967295");
    } else if (argument == "--output" || argument.rfind("--output=", 0) == 0 || argument == "-o") {
      if (!value_of(argument, "--output", i, argv, value) || value.empty())
        return refuse(argument + " needs a file");
      arguments.output = value;
      output = true;
    } else {
      return refuse("unknown argument '" + argument + "'");
    }
  }
  for (const std::string& word : words)
    if (word.empty()) return refuse("unknown argument ''");
  if (picture) {
    if (arguments.seed || output) return refuse("--picture takes no --seed and no --output");
    if (words.size() > 2) return refuse("unknown argument '" + words[2] + "'");
    if (words.size() > 0) arguments.grid = words[0];
    if (words.size() > 1) arguments.picture = words[1];
  } else if (!words.empty()) {
    if (words.size() > 2)
      return refuse("unknown argument '" + words[2] + "' after the count and the choice");
    // The count is the whole word; the choice, as the dialogue reads it, the
    // number at its start.
    std::int32_t n = 0;
    if (Failure not_a_count = read_count_word(words[0], n))
      return refuse(words[0] + ": " + *not_a_count);
    if (words.size() < 2)
      return refuse("the count of cells " + words[0] + " needs a choice after it, 1 or 2");
    std::istringstream choice(words[1]);
    Fill fill = Fill::kNone;
    read_choice(choice, fill);
    if (fill == Fill::kNone)
      return refuse(words[1] + ": the choice is neither 1 (no switching) nor 2 (switching)");
    arguments.n = n;
    arguments.fill = fill;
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

std::string usage_text() {
  return std::string() +
         "Usage: cellgrid [--seed S] [--output FILE | -o FILE] [N CHOICE]\n"
         "       cellgrid --picture [GRID [PICTURE]]\n"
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
         "From a script, give the replies as N CHOICE: nothing is asked or shown,\n"
         "there is no pause, and a count or choice that is wrong is refused before\n"
         "anything is written (status 2). The replies may also be piped in:\n"
         "  cellgrid 300 2                    echo \"300 2\" | cellgrid\n"
         "  cellgrid -o - 300 2 | cellgrid --picture - - > grid.png\n"
         "\n"
         "Options:\n"
         "  --seed S   draw as srand(S) and then rand() % 3 do, S from 0 to\n"
         "             4294967295; without it the generator is never seeded, and\n"
         "             every switching grid of a size is the same\n"
         "  -o, --output FILE\n"
         "             write the grid to FILE instead of Cell.txt; - is standard\n"
         "             output, and then the dialogue goes to standard error\n"
         "  --picture [GRID [PICTURE]]\n"
         "             check the grid file GRID (Cell.txt) and draw it as a PNG,\n"
         "             PICTURE (Cell.png): a square of pixels to a cell, 0 dark\n"
         "             purple, 1 teal, 2 yellow; - is standard input as GRID and\n"
         "             standard output as PICTURE; asks nothing and does not pause\n"
         "  -h, --help show this help and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0      The grid, the picture, the help or the version was written.\n"
         "  1      The count was not a count, input could not be read, the choice\n"
         "         was incorrect, the grid could not fit or have memory, the grid\n"
         "         file was held by another program or was not a whole grid, or a\n"
         "         read or write failed.\n"
         "  2      The command line was not understood: an unknown argument, or a\n"
         "         count, choice or seed that is wrong.\n" +
         kEndedFromOutside +
         "\n"
         "See " +
         kManualPlace + " for the switching rule and the rest.\n";
}
