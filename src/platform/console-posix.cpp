#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "console.h"

namespace {

// What the program has changed on the terminal, for a signal handler to put
// back and, after a stop, to take up again: the settings (no echo while the
// status line shows, one unechoed key at the pause), and the status line.
struct termios saved_settings;
struct termios program_settings;
volatile sig_atomic_t settings_changed = 0;
volatile sig_atomic_t status_shown = 0;
char status_line[512];
size_t status_length = 0;
// The pause's prompt, and whether the pause waits for a key now.
const char kPausePrompt[] = "Press any key to continue . . . ";
volatile sig_atomic_t pausing = 0;
// A file to remove before the program ends by a signal, if any.
char removed_if_ended[4096];
volatile sig_atomic_t removal_pending = 0;
// The grid file being written and the rows it holds, told before the end.
char rows_file[4096];
volatile sig_atomic_t rows_told = 0;
volatile sig_atomic_t rows_written = 0;
volatile sig_atomic_t rows_total = 0;

// Save the cursor, go to the start of the line below, clear the screen from
// there down, restore. Nothing of the dialogue is below the cursor, and a
// line that a narrowed window has wrapped leaves its tail further down.
const char kEraseStatus[] = "\0337\033[B\r\033[J\0338";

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

struct sigaction saved_actions[NSIG];
bool caught[NSIG];

void write_all(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= size_t(written);
  }
}

// True when the terminal takes no output now, as after Ctrl-S: a write of
// the status line would wait there, for ever if nobody presses Ctrl-Q.
bool output_held_up() {
  struct pollfd terminal = {STDERR_FILENO, POLLOUT, 0};
  return poll(&terminal, 1, 0) != 1 || !(terminal.revents & POLLOUT);
}

void erase_status() {
  if (!status_shown) return;
  if (!output_held_up()) write_all(STDERR_FILENO, kEraseStatus, sizeof kEraseStatus - 1);
  status_shown = 0;
}

void draw_status() {
  write_all(STDERR_FILENO, status_line, status_length);
  status_shown = 1;
}

// Takes the program's settings, keeping the terminal's own to put back; keys
// typed before are dropped. False when the terminal has none.
bool change_settings() {
  if (tcsetattr(STDIN_FILENO, TCSANOW, &program_settings) != 0) return false;
  tcflush(STDIN_FILENO, TCIFLUSH);
  settings_changed = 1;
  return true;
}

// At once, not once all output has been shown, which a terminal stopped by
// Ctrl-S never does; keys typed meanwhile are dropped.
void put_back_settings() {
  if (!settings_changed) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  tcflush(STDIN_FILENO, TCIFLUSH);
  settings_changed = 0;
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

void tell_rows() {
  if (!rows_told) return;
  char rows[24], total[24];
  const char* rows_text = decimal(rows_written, rows + sizeof rows);
  const char* total_text = decimal(rows_total, total + sizeof total);
  write_all(STDERR_FILENO, "cellgrid: ", 10);
  write_all(STDERR_FILENO, rows_file, std::strlen(rows_file));
  write_all(STDERR_FILENO, " holds ", 7);
  write_all(STDERR_FILENO, rows_text, size_t(rows + sizeof rows - rows_text));
  write_all(STDERR_FILENO, " of ", 4);
  write_all(STDERR_FILENO, total_text, size_t(total + sizeof total - total_text));
  write_all(STDERR_FILENO, " rows\n", 6);
}

// Puts the screen back and lets the signal end the program as it would have.
void on_ending_signal(int signal_number) {
  if (removal_pending) unlink(removed_if_ended);
  erase_status();
  put_back_settings();
  tell_rows();
  raise_with_default_action(signal_number);
}

void on_stop_signal(int signal_number);

struct sigaction action_for(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  action.sa_handler = handler;
  return action;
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

// Ctrl-Z during a long run or at the pause: the screen and the terminal are
// the shell's while the program is stopped, and the program's again, with
// the status line drawn anew, once it goes on.
void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  const bool had_settings = settings_changed;
  const bool was_shown = status_shown;
  erase_status();
  put_back_settings();
  raise_with_default_action(signal_number);
  // Continued.
  const struct sigaction action = action_for(on_stop_signal);
  sigaction(signal_number, &action, nullptr);
  if (had_settings) change_settings();
  if (was_shown) draw_status();
  // The shell has written over the prompt's line: it goes on a line of its own.
  if (pausing) write_all(STDOUT_FILENO, kPausePrompt, sizeof kPausePrompt - 1);
  errno = saved_errno;
}

void catch_ending_signals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (ends_the_program(signal_number)) catch_signal(signal_number, on_ending_signal);
}

void catch_stop_signal() { catch_signal(SIGTSTP, on_stop_signal); }

void release_signals() {
  if (removal_pending || rows_told) return;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (caught[signal_number]) {
      sigaction(signal_number, &saved_actions[signal_number], nullptr);
      caught[signal_number] = false;
    }
}

// Keeps a signal handler from cutting into a sequence being written.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

int terminal_width() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Keys typed during the run are not echoed: an echoed Enter would move the
// cursor onto the status line's row, and letters would join the dialogue's
// next line. Called with signals held.
void start_quiet_run() {
  if (status_shown || settings_changed) return;
  catch_ending_signals();
  catch_stop_signal();
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
    program_settings = saved_settings;
    program_settings.c_lflag &= ~tcflag_t(ECHO);
    change_settings();
  }
}

}  // namespace

void write_error(std::string_view text) { std::cerr << text << std::flush; }

bool stderr_is_smart_terminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) && term && std::strcmp(term, "dumb") != 0;
}

void quiet_keys() {
  SignalsHeld held;
  start_quiet_run();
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

void show_status_line(std::string_view text) {
  SignalsHeld held;
  start_quiet_run();
  // A redraw can wait for a terminal that shows nothing now.
  if (output_held_up()) return;
  // One column short of the width, so that the cursor never reaches the wrap.
  const std::string_view shown = text.substr(0, std::size_t(terminal_width() - 1));
  // Index down and back up: at the bottom of the screen that scrolls once, so
  // that there is a line below the cursor's; anywhere else it does nothing.
  // The text is followed by a clear to the end of the screen, as in kEraseStatus.
  const int length =
      std::snprintf(status_line, sizeof status_line, "\033D\033M\0337\033[B\r%.*s\033[J\0338",
                    int(shown.size()), shown.data());
  if (length < 0 || std::size_t(length) >= sizeof status_line) return;
  status_length = std::size_t(length);
  draw_status();
}

void erase_status_line() {
  SignalsHeld held;
  erase_status();
  put_back_settings();
  release_signals();
}

void pause_for_key() {
  std::cout.flush();
  // Only where the prompt shows on the terminal that the key comes from.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
      tcgetattr(STDIN_FILENO, &saved_settings) != 0)
    return;

  program_settings = saved_settings;
  program_settings.c_lflag &= ~tcflag_t(ICANON | ECHO);
  program_settings.c_cc[VMIN] = 1;
  program_settings.c_cc[VTIME] = 0;
  // What was typed before the prompt is dropped, so only a fresh key counts;
  // and any key once the prompt shows does.
  bool waiting;
  {
    SignalsHeld held;
    catch_ending_signals();
    catch_stop_signal();
    waiting = change_settings();
  }
  std::cout << kPausePrompt << std::flush;
  pausing = 1;
  char key;
  while (waiting && read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  pausing = 0;
  {
    // Putting the settings back drops the rest of a key that sends several bytes.
    SignalsHeld held;
    put_back_settings();
    release_signals();
  }
  std::cout << '\n' << std::flush;
}

void remove_if_ended(const char* path) {
  SignalsHeld held;
  if (!path || std::strlen(path) >= sizeof removed_if_ended) {
    removal_pending = 0;
    if (!status_shown && !settings_changed) release_signals();
    return;
  }
  std::strcpy(removed_if_ended, path);
  removal_pending = 1;
  catch_ending_signals();
}
