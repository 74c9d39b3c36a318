#include "signals-posix.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "console.h"
#include "disk.h"

namespace {

// A file to remove before the program ends by a signal, if any.
char removed_if_ended[4096];
volatile sig_atomic_t removal_pending = 0;
// The grid file being written and the rows it holds, told before the end.
char rows_file[4096];
volatile sig_atomic_t rows_told = 0;
volatile sig_atomic_t rows_written = 0;
volatile sig_atomic_t rows_total = 0;

// The grid file that is cut to the rows told, and the writes into it at
// offsets that are under way; atomics that take no lock, safe in a handler.
volatile sig_atomic_t cut_file_number = -1;
std::uint64_t cut_line_bytes = 0;
std::atomic<int> writes_under_way{0};
std::atomic<bool> ending{false};

struct sigaction saved_actions[NSIG];
bool caught[NSIG];

// True for the signals whose default action ends the program.
bool ends_the_program(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// Ends or stops the program as the signal's default action would.
void raise_with_default_action(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
}

// A count in decimal at the end of the buffer: where it starts.
char* decimal(long value, char* end) {
  do {
    *--end = char('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

// Nothing could be told of a failure here: the message is given up.
void tell(const char* text, std::size_t size) { write_all(STDERR_FILENO, text, size); }

void tell_rows() {
  if (!rows_told) return;
  char rows[24], total[24];
  const char* rows_text = decimal(rows_written, rows + sizeof rows);
  const char* total_text = decimal(rows_total, total + sizeof total);
  tell("cellgrid: ", 10);
  tell(rows_file, std::strlen(rows_file));
  tell(" holds ", 7);
  tell(rows_text, std::size_t(rows + sizeof rows - rows_text));
  tell(" of ", 4);
  tell(total_text, std::size_t(total + sizeof total - total_text));
  tell(" rows\n", 6);
}

// The writers take no signals, so none of them is the thread stopped here:
// each write under way ends in a moment, and none starts after.
void cut_to_rows() {
  if (cut_file_number < 0 || !rows_told) return;
  ending = true;
  while (writes_under_way > 0) {
  }
  cut_file(cut_file_number, std::uint64_t(rows_written) * cut_line_bytes);
}

void on_ending_signal(int signal_number) {
  if (removal_pending) unlink(removed_if_ended);
  hand_back_terminal();
  cut_to_rows();
  tell_rows();
  raise_with_default_action(signal_number);
}

struct sigaction action_for(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  action.sa_handler = handler;
  return action;
}

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  const TerminalChanges changes = hand_back_terminal();
  raise_with_default_action(signal_number);
  // Continued.
  const struct sigaction action = action_for(on_stop_signal);
  sigaction(signal_number, &action, nullptr);
  take_up_terminal(changes);
  errno = saved_errno;
}

// Catches the signal with handler, unless it was ignored when the program
// started (a background job's SIGINT, say): then it stays ignored.
void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction current;
  if (caught[signal_number] || sigaction(signal_number, nullptr, &current) != 0 ||
      current.sa_handler != SIG_DFL)
    return;
  const struct sigaction action = action_for(handler);
  caught[signal_number] = sigaction(signal_number, &action, &saved_actions[signal_number]) == 0;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void catch_signals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (ends_the_program(signal_number)) catch_signal(signal_number, on_ending_signal);
  catch_signal(SIGTSTP, on_stop_signal);
}

void release_signals() {
  if (removal_pending || rows_told || cut_file_number >= 0 || terminal_changed()) return;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (caught[signal_number]) {
      sigaction(signal_number, &saved_actions[signal_number], nullptr);
      caught[signal_number] = false;
    }
}

void tell_rows_if_ended(const char* file, std::int32_t rows, std::int32_t total) {
  SignalsHeld held;
  if (!file || std::strlen(file) >= sizeof rows_file) {
    rows_told = 0;
    return;
  }
  if (!rows_told) std::strcpy(rows_file, file);
  rows_written = rows;
  rows_total = total;
  rows_told = 1;
}

void cut_to_rows_if_ended(int file, std::uint64_t line_bytes) {
  SignalsHeld held;
  cut_line_bytes = line_bytes;
  cut_file_number = file;
  if (file >= 0) {
    catch_signals();
  } else {
    release_signals();
  }
}

bool begin_write_at() {
  ++writes_under_way;
  if (!ending) return true;
  --writes_under_way;
  return false;
}

void end_write_at() { --writes_under_way; }

void remove_if_ended(const char* path) {
  SignalsHeld held;
  if (!path || std::strlen(path) >= sizeof removed_if_ended) {
    removal_pending = 0;
    release_signals();
    return;
  }
  std::strcpy(removed_if_ended, path);
  removal_pending = 1;
  catch_signals();
}
