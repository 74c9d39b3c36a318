#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "console.h"

namespace {

// The terminal's settings while a key is awaited, for the signal handler to
// put back.
struct termios saved_settings;
volatile sig_atomic_t settings_changed = 0;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[sizeof kEndingSignals / sizeof *kEndingSignals];

void restore_settings() {
  if (settings_changed) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    settings_changed = 0;
  }
}

// Puts the terminal back and lets the signal end the program as it would have.
void on_ending_signal(int signal_number) {
  restore_settings();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void catch_ending_signals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof *kEndingSignals; ++i)
    sigaction(kEndingSignals[i], &action, &saved_actions[i]);
}

void release_ending_signals() {
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof *kEndingSignals; ++i)
    sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
}

}  // namespace

bool stderr_is_smart_terminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) && term && std::strcmp(term, "dumb") != 0;
}

void pause_for_key() {
  std::cout.flush();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;

  std::cout << "Press any key to continue . . . " << std::flush;
  struct termios waiting = saved_settings;
  waiting.c_lflag &= ~tcflag_t(ICANON | ECHO);
  waiting.c_cc[VMIN] = 1;
  waiting.c_cc[VTIME] = 0;
  catch_ending_signals();
  settings_changed = 1;
  // TCSAFLUSH drops what was typed before the prompt, so only a fresh key counts.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &waiting) == 0) {
    char key;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
  }
  // TCSAFLUSH again drops the rest of a key that sends several bytes.
  restore_settings();
  release_ending_signals();
  std::cout << '\n' << std::flush;
}
