// What the end-to-end tests share: the program under test and the platform it
// is built for, the dialogue's texts, the grids it should write, and a folder
// of its own for every test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set from the command line: see e2e.cpp.
struct Target {
  std::string program;
  std::string draws;
  std::string hold;
  std::string emulator;
  bool windows = false;
  std::string native;        // the build for this machine, beside one for another platform
  std::string count_malloc;  // a library that counts the program's allocations, where built

  // A POSIX program for another processor, run by qemu-user.
  bool emulated() const { return !emulator.empty() && !windows; }
};
extern Target target;

inline const char kCountPrompt[] = "Input count of cells: \n";
inline const char kChoicePrompt[] = "Do you want to switching?\n\n1 - No\n2 - Yes\n\nYour choose: ";
inline const char kIncorrect[] = "INCORRECT CHOOSE!!!\n";
inline const char kClosing[] = "Open the file Cell\n";
inline const char kCountRange[] = "; expected a whole number from 0 to 2147483647\n";
inline const std::string kAsked = std::string(kCountPrompt) + kChoicePrompt;
inline const std::string kEarlier = "an earlier grid\n";
// The free bytes that a refusal names, exactly and in binary units.
inline const char kFreeBytes[] = "[0-9]+ bytes( \\([0-9]+\\.[0-9] [KMGTPE]iB\\))?";

// How a refusal of the command line ends.
inline const std::string kTryHelp = "; try 'cellgrid --help'\n";

// Text as the target writes it: CR LF line ends on Windows.
std::string text(const std::string& lf_text);

// The command line that runs program (the target's or a helper built with it).
std::vector<std::string> command(const std::string& program, std::vector<std::string> args = {});

// The words as a shell reads them, each in single quotes and followed by a
// space: for words with no single quote in them.
std::string shell_words(const std::vector<std::string>& words);
// The command line that runs the build for this machine.
std::vector<std::string> native_command();

// The target run in folder with args, and input on its standard input.
RunResult run_with(const fs::path& folder, const std::vector<std::string>& args,
                   const std::string& input = "");

std::optional<std::string> read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& contents);

// Opens path and takes a POSIX lock of type (F_RDLCK or F_WRLCK) on the
// whole of it, as another Linux program would: the descriptor that holds it,
// or -1.
int lock_whole_file(const fs::path& path, short type);

// Bytes of an n-by-n grid file as the target writes it.
std::uintmax_t grid_bytes(std::int64_t n);

// The first count draws of the target's own generator, never seeded or after
// srand(seed).
std::vector<int> target_draws(size_t count, std::optional<std::uint32_t> seed = std::nullopt);

// The switching grid for these draws, worked out from the rule as stated.
std::string switching_grid(int n, const std::vector<int>& draws);
std::string zero_grid(int n);

class CellgridTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  RunResult run(const std::string& input, RunOptions options = {}) const;
  fs::path cell_file() const { return folder_ / "Cell.txt"; }

  fs::path folder_;
};

// A reader's delay that keeps a run going past the start of its progress
// line, which the tests have begin after 100 ms (see main): the delay counts
// from the program's first write, after the line's start was set, and a busy
// machine only makes it longer.
constexpr std::chrono::milliseconds kPastTheProgressStart{200};

// Cell.txt as a named pipe that is read only after a delay: a run that lasts
// as long as the test wants, however fast or busy the machine. Gives the
// bytes read.
class SlowReader {
 public:
  // Reads nothing until the program has written its first bytes and delay
  // has passed since, then a chunk at a time, each after pace.
  SlowReader(const fs::path& fifo, std::chrono::milliseconds delay,
             std::chrono::milliseconds pace = 0ms);
  ~SlowReader();
  // Waits for the program to close the file.
  size_t finish();
  size_t bytes_read() const { return bytes_; }
  // From now on reads as fast as the program writes.
  void release() { released_ = true; }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::atomic<size_t> bytes_{0};
  bool writer_seen_ = false;
  // Set when a test ends early, perhaps before the program ever wrote.
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> released_{false};
};

// Options answer at once: nothing is asked, Cell.txt is not touched, and
// nothing waits for a key.
struct OptionCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // a prefix of standard output
  std::string err;
};
std::vector<OptionCase> option_cases();

// The pause: ours on POSIX, the command processor's on Windows, whose words
// are its own. Either begins so.
inline const char kAnyPause[] = "Press any key";

// The POSIX build's own pause prompt, and as a screen shows it, without the
// trailing space.
inline const char kPausePrompt[] = "Press any key to continue . . . ";
inline const char kPauseOnScreen[] = "Press any key to continue . . .";

// What a run under a memory limit did, from the least memory to the most.
enum class UnderLimit { kNotStarted, kRefused, kDone };
// Tries the limits from `from` up in coarse steps until a run is done, then
// a page at a time across each coarse step where what the runs did changed,
// so that the edges are found exactly and the scan stays quick. `run_at`
// runs at a limit, checks what it must, and says what the run did.
void scan_memory_limits(unsigned long from, const std::function<UnderLimit(unsigned long)>& run_at);

bool same_settings(const struct termios& a, const struct termios& b);
// True when the terminal is set to take one key, unechoed.
bool waits_for_a_key(const struct termios& settings);
bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout);
