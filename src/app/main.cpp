// cellgrid: asks for a count of cells and whether they should switch, then
// writes the grid to Cell.txt.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "command_line.h"
#include "console.h"
#include "dialogue.h"
#include "disk.h"
#include "end_watcher.h"
#include "grid_file.h"
#include "kernels.h"
#include "machine.h"
#include "memory_reserve.h"
#include "picture_file.h"
#include "replies.h"

namespace {

// The dialogue and the grid, or the rows asked of it; n is the count once it
// has been read, and the rows are checked against it as the count is.
int ask_and_write(Dialogue& dialogue, GridTarget target, const std::optional<RowsAsked>& rows,
                  std::int32_t& n, EndWatcher& ends, Terminal& terminal) {
  if (!dialogue.say("Input count of cells: \n")) return dialogue.fail(dialogue.output_failure());
  if (Failure bad_count = read_count(std::cin, n)) return dialogue.fail(*bad_count);
  if (rows)
    if (Failure no_such_rows = rows_of_grid(*rows, n, target.rows))
      return dialogue.fail(*no_such_rows);

  if (!dialogue.say("Do you want to switching?\n\n1 - No\n2 - Yes\n\nYour choose: "))
    return dialogue.fail(dialogue.output_failure());
  Fill fill;
  if (Failure unreadable = read_choice(std::cin, fill)) return dialogue.fail(*unreadable);

  if (Failure not_written = write_grid_file(target, n, fill, ends, terminal))
    return dialogue.fail(*not_written);
  if (fill == Fill::kIncorrect && !dialogue.say("INCORRECT CHOOSE!!!\n"))
    return dialogue.fail(dialogue.output_failure());
  if (!dialogue.say("Open the file Cell\n")) return dialogue.fail(dialogue.output_failure());
  // An incorrect choice wrote no grid: not a success, though the dialogue
  // ends as it always has.
  return dialogue.finish(fill == Fill::kIncorrect ? EXIT_FAILURE : EXIT_SUCCESS);
}

// A grid, through the dialogue or as the command line gives it.
int write_grid(const Arguments& arguments, EndWatcher& ends, Terminal& terminal) {
  GridTarget target;
  target.file = arguments.output;
  target.seed = arguments.seed;
  target.rows = arguments.grid_rows;
  target.resume = arguments.resume;
  target.in_place = arguments.in_place;
  target.go_on = arguments.go_on;
  // From a script nothing is asked, and nothing waits; where the grid goes
  // to standard output, the dialogue goes to standard error. The progress
  // line shows wherever a person watches, but on a screen the grid itself
  // goes to.
  const bool from_script = arguments.n.has_value();
  const bool to_standard_output = target.file == kStandardStream;
  target.progress = !arguments.quiet && !(to_standard_output && is_terminal(kStandardOutput));
  Dialogue dialogue(to_standard_output ? std::cerr : std::cout, terminal,
                    !from_script && !to_standard_output);
  // Memory is taken before the grid file is opened, so that running short of
  // it leaves the file as it was; wherever it runs short, this is the answer.
  std::int32_t n = arguments.n.value_or(0);
  try {
    if (!from_script) return ask_and_write(dialogue, target, arguments.rows, n, ends, terminal);
    const Failure not_written = write_grid_file(target, n, arguments.fill, ends, terminal);
    if (!not_written) return EXIT_SUCCESS;
    dialogue.report(*not_written);
    return not_written->exit_status();
  } catch (const std::bad_alloc&) {
    // Told without taking memory, of which there is none.
    char no_memory[64];
    std::snprintf(no_memory, sizeof no_memory, "no memory for a row of %ld cells", long(n));
    return dialogue.fail_in_words(no_memory);
  }
}

int draw_picture(const Arguments& arguments, Dialogue& dialogue, EndWatcher& ends,
                 Terminal& terminal) {
  // Made while there is memory for it.
  const Problem no_memory("no memory to draw " +
                          name_in_messages(arguments.grid, "standard input"));
  try {
    const Failure failure =
        write_picture_file(arguments.grid, arguments.picture, arguments.fit.value_or(0),
                           !arguments.quiet, ends, terminal);
    if (!failure) return EXIT_SUCCESS;
    dialogue.report(*failure);
    return failure->exit_status();
  } catch (const std::bad_alloc&) {
    dialogue.report(no_memory);
    return no_memory.exit_status();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else is made: from now on one thread takes every end
  // and stop from outside, and no other thread sees a signal.
  EndWatcher& ends = EndWatcher::start();
  if (!ends.started() || !keep_memory_for_the_refusal()) {
    write_error("cellgrid: no memory to start\n");
    return EXIT_FAILURE;
  }
  const Arguments arguments = read_arguments(command_line(argc, argv));
  Terminal terminal(ends.end_lock());
  const TerminalPutBackAtAnEnd put_back(ends, terminal);
  // What answers at once, and asks nothing.
  Dialogue answer(std::cout, terminal, false);
  if (const char* asked = std::getenv("CELLGRID_KERNELS")) {
    const std::string named = asked;
    switch (kernels::choose_named(named)) {
      case kernels::Asked::kTaken:
        break;
      case kernels::Asked::kUnknown:
        return answer.fail(Problem::command_line("CELLGRID_KERNELS: unknown kernels '" + named +
                                                 "'; expected scalar, sse2, avx2 or avx512"));
      case kernels::Asked::kNotHere:
        return answer.fail(
            Problem::command_line("CELLGRID_KERNELS: the " + named + " kernels do not run here"));
    }
  }
  switch (arguments.request) {
    case Request::kHelp:
      if (answer.say(usage_text())) return EXIT_SUCCESS;
      return answer.fail(answer.output_failure());
    case Request::kVersion:
      if (answer.say("cellgrid " CELLGRID_VERSION "\n")) return EXIT_SUCCESS;
      return answer.fail(answer.output_failure());
    case Request::kUsageError:
      return answer.fail(Problem::command_line(arguments.problem + "; try 'cellgrid --help'"));
    case Request::kPicture:
      return draw_picture(arguments, answer, ends, terminal);
    case Request::kRun:
      break;
  }
  return write_grid(arguments, ends, terminal);
}
