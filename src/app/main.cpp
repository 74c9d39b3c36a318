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
#include "replies.h"

namespace {

// The status of a command line that is not understood, as for other tools.
constexpr int kUsageError = 2;

// Memory kept back for the refusal of no memory: the C++ runtime takes some
// to throw std::bad_alloc, and at a tight limit it may have none of its own.
// The first allocation that fails gives it back and is tried again, which
// may then be enough; where it is not, std::bad_alloc is thrown, and the
// runtime has the memory given back to throw it.
constexpr std::size_t kReserveBytes = 64 * 1024;
void* reserve = nullptr;

void give_back_reserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
}

// The dialogue's stream: standard output, or standard error where the grid
// goes to standard output, so that the two never mix.
std::ostream* dialogue = &std::cout;
// False where the grid goes to standard output: the pause's prompt would
// join it there.
bool pauses = true;
// True while the dialogue's last text ends inside a line ("Your choose: ").
bool line_open = false;

// A failure after a prompt whose line is still open, on the stream that the
// failure goes to, starts a line of its own. At a terminal the reply's
// Enter has already ended that line.
void end_open_line() {
  if (!line_open) return;
  line_open = false;
  const int dialogue_stream = dialogue == &std::cout ? kStandardOutput : kStandardError;
  if (!is_terminal(kStandardInput) &&
      (dialogue_stream == kStandardError || same_file(kStandardOutput, kStandardError)))
    write_error("\n");
}

// Every failure is told this way: one line on standard error, after what the
// dialogue has shown. Takes no memory.
void report(std::string_view problem) {
  std::cout.flush();
  end_open_line();
  write_error("cellgrid: ");
  write_error(problem);
  write_error("\n");
}

// Every way out after the first prompt waits for a key, so that a console
// window stays open until its last message has been read.
int finish(int status) {
  if (pauses) pause_for_key();
  return status;
}

int fail(std::string_view problem) {
  report(problem);
  return finish(EXIT_FAILURE);
}

// Shows a text of the dialogue at once. False when standard output has failed.
bool say(std::string_view text) {
  errno = 0;
  *dialogue << text << std::flush;
  line_open = !text.empty() && text.back() != '\n';
  return bool(*dialogue);
}

std::string output_failure() {
  return failure_of(dialogue == &std::cout ? "standard output" : "standard error", errno);
}

// The dialogue and the grid; n is the count once it has been read.
int run(const GridTarget& target, std::int32_t& n) {
  if (!say("Input count of cells: \n")) return fail(output_failure());
  if (Failure bad_count = read_count(std::cin, n)) return fail(*bad_count);

  if (!say("Do you want to switching?\n\n1 - No\n2 - Yes\n\nYour choose: "))
    return fail(output_failure());
  Fill fill;
  if (Failure unreadable = read_choice(std::cin, fill)) return fail(*unreadable);

  if (Failure not_written = write_grid_file(target, n, fill)) return fail(*not_written);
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
      if (say(usage_text())) return EXIT_SUCCESS;
      report(output_failure());
      return EXIT_FAILURE;
    case Request::kVersion:
      if (say("cellgrid " CELLGRID_VERSION "\n")) return EXIT_SUCCESS;
      report(output_failure());
      return EXIT_FAILURE;
    case Request::kUsageError:
      report(arguments.problem + "; try 'cellgrid --help'");
      return kUsageError;
    case Request::kPicture: {
      // Made while there is memory for it.
      const std::string no_memory =
          "no memory to draw " + name_in_messages(arguments.grid, "standard input");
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

  GridTarget target;
  target.file = arguments.output;
  target.seed = arguments.seed;
  if (target.file == kStandardStream) {
    dialogue = &std::cerr;
    pauses = false;
    // The grid may be on the same screen: a line drawn there would cut into it.
    target.progress = false;
  }
  // From a script: nothing is asked or shown, and nothing waits.
  const bool from_script = arguments.n.has_value();
  if (from_script) {
    target.progress = false;
    pauses = false;
  }
  // Memory is taken before the grid file is opened, so that running short of
  // it leaves the file as it was; wherever it runs short, this is the answer.
  std::int32_t n = arguments.n.value_or(0);
  try {
    if (!from_script) return run(target, n);
    const Failure not_written = write_grid_file(target, n, arguments.fill);
    if (not_written) report(*not_written);
    return not_written ? EXIT_FAILURE : EXIT_SUCCESS;
  } catch (const std::bad_alloc&) {
    // Told without taking memory, of which there is none.
    char no_memory[64];
    std::snprintf(no_memory, sizeof no_memory, "no memory for a row of %ld cells", long(n));
    return fail(no_memory);
  }
}
