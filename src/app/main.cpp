// cellgrid: asks for a count of cells and whether they should switch, then
// writes the grid to Cell.txt.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "disk.h"
#include "grid_file.h"
#include "machine.h"
#include "picture_file.h"

namespace {

const char kGridFile[] = "Cell.txt";

// The status of a command line that is not understood, as for other tools.
constexpr int kUsageError = 2;

// Memory kept back for the refusal of no memory: the C++ runtime takes some
// to throw std::bad_alloc, and at a tight limit it may have none of its own.
// The first allocation that fails gives it back, and then throws.
constexpr std::size_t kReserveBytes = 64 * 1024;
void* reserve = nullptr;

void give_back_reserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
}

// Every failure is told this way: one line on standard error, after what the
// dialogue has shown. Takes no memory.
void report(std::string_view problem) {
  std::cout.flush();
  write_error("cellgrid: ");
  write_error(problem);
  write_error("\n");
}

// Every way out after the first prompt waits for a key, so that a console
// window stays open until its last message has been read.
int finish(int status) {
  pause_for_key();
  return status;
}

int fail(std::string_view problem) {
  report(problem);
  return finish(EXIT_FAILURE);
}

// Shows a text of the dialogue at once. False when standard output has failed.
bool say(const char* text) {
  errno = 0;
  std::cout << text << std::flush;
  return bool(std::cout);
}

std::string output_failure() { return failure_of("standard output", errno); }

// Standard input failed, rather than ended: a closed descriptor, a folder.
Failure input_failure() {
  if (!std::ferror(stdin)) return std::nullopt;
  return failure_of("standard input", errno);
}

// Reads the count, a whole word of digits; on failure says what was wrong.
Failure read_count(std::istream& in, std::int32_t& n) {
  const auto refused = [](const char* problem) {
    return std::string(problem) + "; expected a whole number from 0 to 2147483647";
  };
  errno = 0;
  if (in >> n) {
    // The reply ends at white space or at the end of input: 5abc, 1e3 or 0x10 is not a count.
    const int next = in.peek();
    if (next != std::char_traits<char>::eof() && !std::isspace(next))
      return refused("the count of cells is not a whole number");
    if (n < 0) return refused("the count of cells is negative");
    return std::nullopt;
  }
  if (Failure unreadable = input_failure()) return unreadable;
  if (n == std::numeric_limits<std::int32_t>::max())
    return refused("the count of cells is too large");
  if (n == std::numeric_limits<std::int32_t>::min())
    return refused("the count of cells is negative");
  if (in.eof()) return refused("no count of cells: input ended");
  return refused("the count of cells is not a whole number");
}

// A reply that is not a number, or none at all, is an incorrect choice; input
// that cannot be read is a failure.
Failure read_choice(std::istream& in, Fill& fill) {
  std::int32_t antworten = 0;
  errno = 0;
  fill = Fill::kNone;
  if (!(in >> antworten)) return input_failure();
  if (antworten == 1) fill = Fill::kZero;
  if (antworten == 2) fill = Fill::kSwitching;
  return std::nullopt;
}

// The dialogue and the grid; n is the count once it has been read.
int run(std::int32_t& n) {
  if (!say("Input count of cells: \n")) return fail(output_failure());
  if (Failure bad_count = read_count(std::cin, n)) return fail(*bad_count);

  if (!say("Do you want to switching?\n\n1 - No\n2 - Yes\n\nYour choose: "))
    return fail(output_failure());
  Fill fill;
  if (Failure unreadable = read_choice(std::cin, fill)) return fail(*unreadable);

  if (Failure not_written = write_grid_file(kGridFile, n, fill)) return fail(*not_written);
  if (fill == Fill::kNone && !say("INCORRECT CHOOSE!!!\n")) return fail(output_failure());
  if (!say("Open the file Cell\n")) return fail(output_failure());
  // An incorrect choice wrote no grid: not a success, though the dialogue
  // ends as it always has.
  return finish(fill == Fill::kNone ? EXIT_FAILURE : EXIT_SUCCESS);
}

}  // namespace

int main(int argc, char** argv) {
  reserve = std::malloc(kReserveBytes);
  if (!reserve) {
    write_error("cellgrid: no memory to start\n");
    return EXIT_FAILURE;
  }
  std::set_new_handler(give_back_reserve);
  const std::vector<std::string> words = command_line(argc, argv);
  std::vector<const char*> given;
  for (const std::string& word : words) given.push_back(word.c_str());
  const Arguments arguments = read_arguments(int(given.size()), given.data());
  // A write past the file size limit, to a file or to standard output, is
  // reported as a failed write rather than ending the run unreported.
  fail_writes_past_the_size_limit();
  switch (arguments.request) {
    case Request::kHelp:
      if (say(kUsage)) return EXIT_SUCCESS;
      report(output_failure());
      return EXIT_FAILURE;
    case Request::kVersion:
      if (say("cellgrid " CELLGRID_VERSION "\n")) return EXIT_SUCCESS;
      report(output_failure());
      return EXIT_FAILURE;
    case Request::kUnknown:
      report("unknown argument '" + arguments.unknown + "'; try 'cellgrid --help'");
      return kUsageError;
    case Request::kPicture: {
      // Made while there is memory for it.
      const std::string no_memory = "no memory to draw " + arguments.grid;
      try {
        const Failure failure = write_picture_file(arguments.grid, arguments.picture);
        if (failure) report(*failure);
        return failure ? EXIT_FAILURE : EXIT_SUCCESS;
      } catch (const std::bad_alloc&) {
        report(no_memory);
        return EXIT_FAILURE;
      }
    }
    case Request::kRun:
      break;
  }

  // Memory is taken before the grid file is opened, so that running short of
  // it leaves the file as it was; wherever it runs short, this is the answer.
  std::int32_t n = 0;
  try {
    return run(n);
  } catch (const std::bad_alloc&) {
    // Told without taking memory, of which there is none.
    char no_memory[64];
    std::snprintf(no_memory, sizeof no_memory, "no memory for a row of %ld cells", long(n));
    return fail(no_memory);
  }
}
