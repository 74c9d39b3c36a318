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
#include <optional>

#include "console.h"
#include "disk.h"
#include "early_end.h"

namespace {

// What the program has changed on the terminal, for a signal handler to hand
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

// Save the cursor, go to the start of the line below, clear the screen from
// there down, restore. Nothing of the dialogue is below the cursor, and a
// line that a narrowed window has wrapped leaves its tail further down.
const char kEraseStatus[] = "\0337\033[B\r\033[J\0338";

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

// While the terminal is changed, an early end or a stop hands it back.
std::optional<early_end::TerminalHeld> terminal_held;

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

int terminal_width() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// What hand_back_terminal found changed, for take_up_terminal to change
// again once the program is continued after a stop.
struct TerminalChanges {
  bool settings = false;
  bool status_line = false;
  bool pausing = false;
};
TerminalChanges handed_back;

void hand_back_terminal() {
  handed_back.settings = settings_changed;
  handed_back.status_line = status_shown;
  handed_back.pausing = pausing;
  erase_status();
  put_back_settings();
}

void take_up_terminal() {
  if (handed_back.settings) change_settings();
  if (handed_back.status_line) draw_status();
  // The shell has written over the prompt's line: it goes on a line of its own.
  if (handed_back.pausing) write_all(STDOUT_FILENO, kPausePrompt, sizeof kPausePrompt - 1);
}

void hold_terminal() {
  if (!terminal_held) terminal_held.emplace(hand_back_terminal, take_up_terminal);
}

// Keys typed during the run are not echoed: an echoed Enter would move the
// cursor onto the status line's row, and letters would join the dialogue's
// next line. Called kept out of an end.
void start_quiet_run() {
  if (status_shown || settings_changed) return;
  hold_terminal();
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
  early_end::KeptOut kept_out;
  start_quiet_run();
}

void show_status_line(std::string_view text) {
  early_end::KeptOut kept_out;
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
  early_end::KeptOut kept_out;
  erase_status();
  put_back_settings();
  terminal_held.reset();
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
    early_end::KeptOut kept_out;
    hold_terminal();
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
    early_end::KeptOut kept_out;
    put_back_settings();
    terminal_held.reset();
  }
  std::cout << '\n' << std::flush;
}
