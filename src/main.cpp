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
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "command_line.h"
#include "console.h"
#include "disk.h"
#include "grid.h"
#include "output_file.h"
#include "platform_rand.h"
#include "progress.h"
#include "threaded_fill.h"

namespace {

const char kGridFile[] = "Cell.txt";

// Each "\n" of the grid reaches the file as the platform's line end.
const int kLineEndBytes = int(std::strlen(kLineEnd));

enum class Choice { kNone, kZero, kSwitching };

// The status of a command line that is not understood, as for other tools.
constexpr int kUsageError = 2;

// Every way out after the first prompt waits for a key, so that a console
// window stays open until its last message has been read.
int finish(int status) {
  pause_for_key();
  return status;
}

int fail(const std::string& message) {
  std::cout.flush();
  std::cerr << "cellgrid: " << message << '\n';
  return finish(EXIT_FAILURE);
}

// The system's reason for the last failure, where it gave one.
std::string last_reason() { return errno != 0 ? std::strerror(errno) : "input/output error"; }

// Shows a text of the dialogue at once. False when standard output has failed.
bool say(const char* text) {
  errno = 0;
  std::cout << text << std::flush;
  return bool(std::cout);
}

int fail_output() { return fail("standard output: " + last_reason()); }

// Before the dialogue: an answer to an option ends at once, without a pause.
int fail_output_at_once() {
  std::cerr << "cellgrid: standard output: " << last_reason() << '\n';
  return EXIT_FAILURE;
}

int fail_grid_file(const OutputFile& file) {
  return fail(std::string(kGridFile) + ": " + std::strerror(file.error()));
}

// Standard input failed, rather than ended: a closed descriptor, a folder.
bool input_failed(std::string& problem) {
  if (!std::ferror(stdin)) return false;
  problem = "standard input: " + last_reason();
  return true;
}

// Reads the count, a whole word of digits; on failure says what was wrong.
bool read_count(std::istream& in, std::int32_t& n, std::string& problem) {
  const std::string range = "; expected a whole number from 0 to 2147483647";
  errno = 0;
  if (in >> n) {
    // The reply ends at white space or at the end of input: 5abc, 1e3 or 0x10 is not a count.
    const int next = in.peek();
    if (next != std::char_traits<char>::eof() && !std::isspace(next)) {
      problem = "the count of cells is not a whole number" + range;
    } else if (n < 0) {
      problem = "the count of cells is negative" + range;
    } else {
      return true;
    }
  } else if (input_failed(problem)) {
  } else if (n == std::numeric_limits<std::int32_t>::max()) {
    problem = "the count of cells is too large" + range;
  } else if (n == std::numeric_limits<std::int32_t>::min()) {
    problem = "the count of cells is negative" + range;
  } else if (in.eof()) {
    problem = "no count of cells: input ended" + range;
  } else {
    problem = "the count of cells is not a whole number" + range;
  }
  return false;
}

// A reply that is not a number, or none at all, is an incorrect choice; input
// that cannot be read is a failure.
bool read_choice(std::istream& in, Choice& choice, std::string& problem) {
  std::int32_t antworten = 0;
  errno = 0;
  choice = Choice::kNone;
  if (!(in >> antworten)) return !input_failed(problem);
  if (antworten == 1) choice = Choice::kZero;
  if (antworten == 2) choice = Choice::kSwitching;
  return true;
}

// Unknown room is taken as enough: a shortfall then shows as a failed write.
bool grid_fits(std::int32_t n, std::string& problem) {
  const Room room = room_for_replacing(kGridFile);
  const std::uint64_t needed = grid_file_bytes(n, kLineEndBytes);
  const std::string needs = std::string(kGridFile) + ": the grid needs " + std::to_string(needed);
  if (room.size_limit && needed > *room.size_limit) {
    problem =
        needs + " bytes, but the file size limit is " + std::to_string(*room.size_limit) + " bytes";
    return false;
  }
  if (room.free && needed > *room.free) {
    problem = needs + " bytes, but only " + std::to_string(*room.free) + " are free";
    return false;
  }
  return true;
}

template <typename T>
std::unique_ptr<T[]> allocate(std::uint64_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[std::size_t(count)]);
}

}  // namespace

int main(int argc, char** argv) {
  std::string unknown;
  switch (read_arguments(argc, argv, unknown)) {
    case Request::kHelp:
      return say(kUsage) ? EXIT_SUCCESS : fail_output_at_once();
    case Request::kVersion:
      return say("cellgrid " CELLGRID_VERSION "\n") ? EXIT_SUCCESS : fail_output_at_once();
    case Request::kUnknown:
      std::cerr << "cellgrid: unknown argument '" << unknown << "'; try 'cellgrid --help'\n";
      return kUsageError;
    case Request::kRun:
      break;
  }

  if (!say("Input count of cells: \n")) return fail_output();
  std::int32_t n = 0;
  std::string problem;
  if (!read_count(std::cin, n, problem)) return fail(problem);

  if (!say("Do you want to switching?\n\n1 - No\n2 - Yes\n\nYour choose: ")) return fail_output();
  Choice choice;
  if (!read_choice(std::cin, choice, problem)) return fail(problem);

  // An incorrect choice writes no rows, so it needs neither room nor memory.
  std::unique_ptr<CellState[]> cellmass;
  std::unique_ptr<char[]> line;
  std::unique_ptr<RowDraws> rand_copy;
  std::optional<SwitchingFill> fill;
  if (choice != Choice::kNone) {
    if (!grid_fits(n, problem)) return fail(problem);
    // The switching grid goes to all cores when this platform's rand() has
    // a copy here, and draws from std::rand() itself otherwise.
    if (choice == Choice::kSwitching) rand_copy = platform_rand_copy();
    bool enough_memory;
    if (rand_copy) {
      const int workers =
          worker_count(std::thread::hardware_concurrency(), std::getenv("CELLGRID_THREADS"));
      fill.emplace(n, workers, kBlockBytes, kLineEnd);
      enough_memory = fill->ready();
    } else {
      cellmass = allocate<CellState>(row_buffer_cells(n));
      line = allocate<char>(choice == Choice::kZero ? zero_block_chars(n) : line_buffer_chars(n));
      enough_memory = cellmass && line;
    }
    if (!enough_memory) return fail("no memory for a row of " + std::to_string(n) + " cells");
  }

  OutputFile grid_file;
  if (!grid_file.open(kGridFile)) {
    if (grid_file.held_elsewhere())
      return fail(std::string(kGridFile) + ": another program is writing it");
    return fail_grid_file(grid_file);
  }
  std::ostream F(&grid_file);

  Progress progress(n, stderr_is_smart_terminal());
  const RowsWritten rows_written = [&progress](std::int32_t rows) { progress.rows_written(rows); };
  switch (choice) {
    case Choice::kZero:
      zero_fill(n, cellmass.get(), line.get(), F, rows_written);
      break;
    case Choice::kSwitching:
      if (fill) {
        fill->run(
            *rand_copy,
            [&grid_file](const char* bytes, std::size_t count) {
              return grid_file.write_bytes(bytes, count);
            },
            rows_written);
      } else {
        switching_fill(
            n, cellmass.get(), line.get(), [] { return CellState(unsigned(std::rand()) % 3); }, F,
            rows_written);
      }
      break;
    case Choice::kNone:
      if (!say("INCORRECT CHOOSE!!!\n")) return fail_output();
      break;
  }
  const bool written = F && grid_file.close();
  progress.clear();
  if (!written) return fail_grid_file(grid_file);

  if (!say("Open the file Cell\n")) return fail_output();
  cellmass.reset();
  line.reset();
  fill.reset();
  return finish(EXIT_SUCCESS);
}
