// Runs a program for the end-to-end tests: with pipes, or on a pseudo-terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// How long a test waits for what it expects before it says where the program
// was: generous, for a machine whose every core is busy with other work. A
// passing test never waits for it to run out.
constexpr std::chrono::milliseconds kDeadline{120000};

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;   // -1 unless the program exited
  int term_signal = 0;  // the signal that ended it, if one did
  bool timed_out = false;
};

struct RunOptions {
  std::string input;                             // written to standard input
  bool keep_input_open = false;                  // standard input stays open until the program ends
  std::string in_path;                           // standard input from this path instead of a pipe
  bool input_closed = false;                     // no standard input at all
  bool error_closed = false;                     // no standard error at all
  std::string out_path;                          // standard output appended to this file instead
  std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE in bytes
  std::optional<unsigned long> memory_limit;     // RLIMIT_AS in bytes
  std::vector<std::string> environment;          // NAME=VALUE, added to the program's
  bool own_process_group = false;                // a group of its own, which a stop can stop
  std::chrono::milliseconds timeout = kDeadline;
};

// A program started with piped standard streams, its input already written;
// what it writes is read once it is collected.
class PipedRun {
 public:
  PipedRun(const std::vector<std::string>& argv, const std::string& cwd, const RunOptions& options);
  ~PipedRun();
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  pid_t pid() const { return pid_; }
  // True once the program has stopped (SIGSTOP) or ended; false when the
  // time runs out first. ended() tells which.
  bool wait_until_stopped(std::chrono::milliseconds timeout);
  bool ended() const { return reaped_; }
  // Reads what the program writes until it ends (or the options' timeout,
  // counted from now, runs out) and gives the whole of it.
  RunResult collect();

 private:
  RunOptions options_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Where a process and every process below it stand, for a wait that timed
// out: for each thread its name, its state, the kernel function it sleeps in
// and the system call it is in, as /proc shows them.
std::string where_is(pid_t pid);

// True while a thread of pid, or of a process below it, waits in a read of
// its standard input, or in a poll for it: a pause that waits for a key.
bool reads_standard_input(pid_t pid);

// Runs argv in folder cwd with piped standard streams, to its end.
RunResult run_piped(const std::vector<std::string>& argv, const std::string& cwd,
                    const RunOptions& options);

// A program whose standard streams are all one pseudo-terminal.
class PtyRun {
 public:
  // The program sees TERM set to term, and starts with the given signals ignored.
  PtyRun(const std::vector<std::string>& argv, const std::string& cwd,
         const std::string& term = "xterm", const std::vector<int>& ignored_signals = {});
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  void type(const std::string& keys);
  // Reads the screen until it holds text; false when the time runs out first.
  bool read_until(const std::string& text, std::chrono::milliseconds timeout);
  // Reads for the given time, or until the program has closed the terminal.
  void read_for(std::chrono::milliseconds time);
  // True while the program has not ended.
  bool running();
  // Waits for the end and collects what is left on the screen.
  RunResult wait(std::chrono::milliseconds timeout);
  // The terminal's settings as they stand now.
  struct termios settings() const;
  // The bytes typed that nobody has read yet, line ended or not.
  std::size_t unread_input() const;
  const std::string& screen() const { return screen_; }
  pid_t pid() const { return pid_; }

 private:
  void read_available(int wait_ms);

  int master_ = -1;
  int slave_ = -1;  // kept open so that the settings can be read after the end
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string screen_;
};
