#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "console.h"

namespace {

// What the program has changed on the terminal, for a signal handler to put
// back: the settings while a key is awaited, and the status line.
struct termios saved_settings;
struct termios waiting_settings;
volatile sig_atomic_t settings_changed = 0;
volatile sig_atomic_t status_shown = 0;

// Save the cursor, go to the start of the line below, clear the screen from
// there down, restore. Nothing of the dialogue is below the cursor, and a
// line that a narrowed window has wrapped leaves its tail further down.
const char kEraseStatus[] = "\0337\033[B\r\033[J\0338";

// Signals whose default action does not end the program.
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
struct sigaction stop_action;
bool caught[NSIG];
bool signals_caught = false;

void write_all(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= size_t(written);
  }
}

void put_back_screen() {
  if (status_shown) {
    write_all(STDERR_FILENO, kEraseStatus, sizeof kEraseStatus - 1);
    status_shown = 0;
  }
  if (settings_changed) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    settings_changed = 0;
  }
}

void end_as(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
}

// Puts the screen back and lets the signal end the program as it would have.
void on_ending_signal(int signal_number) {
  put_back_screen();
  end_as(signal_number);
}

// Ctrl-Z at the pause: the terminal is the shell's while the program is
// stopped, and the pause's own again once it goes on.
void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  const bool was_waiting = settings_changed;
  put_back_screen();
  end_as(signal_number);
  // Continued.
  sigaction(signal_number, &stop_action, nullptr);
  if (was_waiting && tcsetattr(STDIN_FILENO, TCSAFLUSH, &waiting_settings) == 0)
    settings_changed = 1;
  errno = saved_errno;
}

// Catches every signal that would end the program, and with stops Ctrl-Z as
// well, but for those that were ignored when the program started (a background
// job's SIGINT, say): they stay ignored.
void catch_signals(bool stops) {
  if (signals_caught) return;
  struct sigaction ending_action;
  std::memset(&ending_action, 0, sizeof ending_action);
  sigfillset(&ending_action.sa_mask);
  ending_action.sa_handler = on_ending_signal;
  stop_action = ending_action;
  stop_action.sa_handler = on_stop_signal;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    caught[signal_number] = false;
    const bool wanted = ends_the_program(signal_number) || (stops && signal_number == SIGTSTP);
    struct sigaction current;
    if (!wanted || sigaction(signal_number, nullptr, &current) != 0 ||
        current.sa_handler != SIG_DFL)
      continue;
    const struct sigaction& action = signal_number == SIGTSTP ? stop_action : ending_action;
    caught[signal_number] = sigaction(signal_number, &action, &saved_actions[signal_number]) == 0;
  }
  signals_caught = true;
}

void release_signals() {
  if (!signals_caught) return;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (caught[signal_number]) sigaction(signal_number, &saved_actions[signal_number], nullptr);
  signals_caught = false;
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

}  // namespace

bool stderr_is_smart_terminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) && term && std::strcmp(term, "dumb") != 0;
}

void show_status_line(const std::string& text) {
  // One column short of the width, so that the cursor never reaches the wrap.
  const std::string::size_type room = std::string::size_type(terminal_width() - 1);
  // Index down and back up: at the bottom of the screen that scrolls once, so
  // that there is a line below the cursor's; anywhere else it does nothing.
  // The text is followed by a clear to the end of the screen, as in kEraseStatus.
  const std::string line = "\033D\033M\0337\033[B\r" + text.substr(0, room) + "\033[J\0338";
  SignalsHeld held;
  catch_signals(false);
  status_shown = 1;
  write_all(STDERR_FILENO, line.data(), line.size());
}

void erase_status_line() {
  if (!status_shown) return;
  SignalsHeld held;
  put_back_screen();
  release_signals();
}

void pause_for_key() {
  std::cout.flush();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;

  waiting_settings = saved_settings;
  waiting_settings.c_lflag &= ~tcflag_t(ICANON | ECHO);
  waiting_settings.c_cc[VMIN] = 1;
  waiting_settings.c_cc[VTIME] = 0;
  {
    SignalsHeld held;
    catch_signals(true);
    settings_changed = 1;
  }
  // TCSAFLUSH drops what was typed before the prompt, so only a fresh key
  // counts; and any key once the prompt shows does.
  const bool waiting = tcsetattr(STDIN_FILENO, TCSAFLUSH, &waiting_settings) == 0;
  std::cout << "Press any key to continue . . . " << std::flush;
  char key;
  while (waiting && read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  {
    // TCSAFLUSH again drops the rest of a key that sends several bytes.
    SignalsHeld held;
    put_back_screen();
    release_signals();
  }
  std::cout << '\n' << std::flush;
}
