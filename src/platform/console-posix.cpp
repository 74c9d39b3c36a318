#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "console.h"
#include "disk.h"
#include "end_signals.h"

namespace {

// The pause's prompt.
const char kPausePrompt[] = "Press any key to continue . . . ";

// Save the cursor, go to the start of the line below, clear the screen from
// there down, restore. Nothing of the dialogue is below the cursor, and a
// line that a narrowed window has wrapped leaves its tail further down.
const char kEraseStatus[] = "\0337\033[B\r\033[J\0338";

// What a description that never waits takes of text now.
std::size_t write_at_once(int own, std::string_view text) {
  std::size_t went = 0;
  while (went < text.size()) {
    const ssize_t now = write(own, text.data() + went, text.size() - went);
    if (now > 0) {
      went += std::size_t(now);
    } else if (now < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return went;
}

// True when the terminal takes no output now, as after Ctrl-S: a write of
// the status line would wait there, for ever if nobody presses Ctrl-Q.
bool output_held_up() {
  struct pollfd terminal = {STDERR_FILENO, POLLOUT, 0};
  return poll(&terminal, 1, 0) != 1 || !(terminal.revents & POLLOUT);
}

int terminal_width() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// A process of its own that writes what it is given to standard error, once
// the terminal takes it, and ends when nothing more comes: the write end of
// its pipe, or -1. It keeps no other file of the run open, so that a FIFO's
// reader still sees the end of the grid at once; Ctrl-C and a hang-up end it.
int start_late_writer(int& writer_pid) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const pid_t writer = fork();
  if (writer == 0) {
    // Only what is safe after fork in a process of many threads.
    dup2(ends[0], STDIN_FILENO);
    close_range(STDERR_FILENO + 1, ~0U, 0);
    close(STDOUT_FILENO);
    sigset_t kept_out;
    sigemptyset(&kept_out);
    sigaddset(&kept_out, SIGTSTP);
    sigaddset(&kept_out, SIGTTOU);
    sigprocmask(SIG_SETMASK, &kept_out, nullptr);
    char piece[16384];
    ssize_t got;
    while ((got = read(STDIN_FILENO, piece, sizeof piece)) > 0)
      if (write_all(STDERR_FILENO, piece, std::size_t(got)) != 0) break;
    _exit(0);
  }
  close(ends[0]);
  if (writer < 0) {
    close(ends[1]);
    return -1;
  }
  writer_pid = writer;
  return ends[1];
}

// True where the late writer sleeps at the terminal or, all written, at its
// pipe: not between the two, where the shell could write first. Linux
// names the sleep in /proc; elsewhere nothing tells, and an empty pipe does.
bool late_writer_waits(int pid) {
  std::FILE* wchan = std::fopen(("/proc/" + std::to_string(pid) + "/wchan").c_str(), "r");
  if (!wchan) return true;
  char sleeps_in[64] = "";
  const bool read_out = std::fgets(sleeps_in, sizeof sleeps_in, wchan) != nullptr;
  std::fclose(wchan);
  return !read_out || std::strcmp(sleeps_in, "wait_woken") == 0 ||
         std::strcmp(sleeps_in, "pipe_read") == 0;
}

}  // namespace

EndOutput::~EndOutput() {
  if (late_writer_ >= 0) close(late_writer_);
}

void EndOutput::write(std::string_view text) { words_.append(text); }

void EndOutput::send(std::string_view text) {
  if (late_writer_ >= 0) {
    write_all(late_writer_, text.data(), text.size());
    return;
  }
  // A regular file takes it at once.
  struct stat status;
  if (fstat(STDERR_FILENO, &status) != 0) return;
  if (S_ISREG(status.st_mode)) {
    write_all(STDERR_FILENO, text.data(), text.size());
    return;
  }
  const int own = open_never_waiting(STDERR_FILENO);
  if (own < 0) {
    // A socket, say: only where it takes text now.
    struct pollfd ready = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT))
      write_all(STDERR_FILENO, text.data(), text.size());
    return;
  }
  const std::size_t went = write_at_once(own, text);
  close(own);
  if (went == text.size() || !isatty(STDERR_FILENO)) return;
  late_writer_ = start_late_writer(late_writer_pid_);
  if (late_writer_ >= 0) write_all(late_writer_, text.data() + went, text.size() - went);
}

// The words go in one piece, which the late writer reads and writes whole,
// so that nothing of the shell's comes between its parts.
void EndOutput::hand_over() {
  send(words_);
  words_.clear();
  if (late_writer_ < 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point given_up = Clock::now() + std::chrono::milliseconds(300);
  int waiting = 0;
  while (Clock::now() < given_up &&
         ((ioctl(late_writer_, FIONREAD, &waiting) == 0 && waiting > 0) ||
          !late_writer_waits(late_writer_pid_)))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the run has changed on the terminal, and what an end or a stop put
// back of it.
struct Terminal::State {
  // Standard error and output as descriptions of their own that never wait,
  // for the status line and the prompt drawn again: what the terminal does
  // not take at once is dropped. Opened as first needed.
  int error_at_once = -1;
  int output_at_once = -1;
  struct termios shell_settings;
  // No echo while the status line may show, and one unechoed key at the pause.
  struct termios run_settings;
  bool settings_changed = false;
  bool status_shown = false;
  char status_line[512];
  std::size_t status_length = 0;
  bool pausing = false;
  // Given back to the shell by a stop, and what was: for the continue.
  bool given_back = false;
  bool gave_settings = false;
  bool gave_status = false;
  bool gave_prompt = false;
  // Wakes the pause's wait once the terminal is the run's again.
  int wake_read = -1;
  int wake_write = -1;

  ~State() {
    for (const int fd : {error_at_once, output_at_once, wake_read, wake_write})
      if (fd >= 0) close(fd);
  }

  // Takes the run's settings; keys typed before are dropped. False when the
  // terminal has none.
  bool change_settings() {
    if (tcsetattr(STDIN_FILENO, TCSANOW, &run_settings) != 0) return false;
    tcflush(STDIN_FILENO, TCIFLUSH);
    settings_changed = true;
    return true;
  }

  // At once, not once all output has been shown, which a terminal stopped by
  // Ctrl-S never does; keys typed meanwhile are dropped.
  void put_back_settings() {
    if (!settings_changed) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &shell_settings);
    tcflush(STDIN_FILENO, TCIFLUSH);
    settings_changed = false;
  }

  // Keys typed during the run are not echoed: an echoed Enter would move the
  // cursor onto the status line's row, and letters would join the
  // dialogue's next line.
  void start_quiet_run() {
    if (status_shown || settings_changed) return;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &shell_settings) == 0) {
      run_settings = shell_settings;
      run_settings.c_lflag &= ~tcflag_t(ECHO);
      change_settings();
    }
  }

  void draw_status() {
    if (error_at_once < 0) error_at_once = open_never_waiting(STDERR_FILENO);
    if (error_at_once < 0) return;
    write_at_once(error_at_once, std::string_view(status_line, status_length));
    status_shown = true;
  }
};

Terminal::Terminal(std::recursive_mutex& end_lock) : end_lock_(end_lock), state_(new State) {}

Terminal::~Terminal() = default;

// A reader gone ends the run as it ends other tools.
void write_error(std::string_view text) {
  const RuntimeFailure failure;
  if (!(std::cerr << text << std::flush)) end_signals::end_if_reader_gone(failure.reason());
}

bool stderr_is_smart_terminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) && term && std::strcmp(term, "dumb") != 0;
}

void Terminal::quiet_keys() {
  const std::lock_guard<std::recursive_mutex> lock(end_lock_);
  if (!state_->given_back) state_->start_quiet_run();
}

// One column short of the width, so that the cursor never reaches the wrap.
std::size_t Terminal::status_columns() { return std::size_t(terminal_width() - 1); }

void Terminal::show_status_line(std::string_view text, std::size_t) {
  const std::lock_guard<std::recursive_mutex> lock(end_lock_);
  State& state = *state_;
  // After a stop, until the run is in front again, the terminal is the shell's.
  if (state.given_back) return;
  state.start_quiet_run();
  // A redraw can wait for a terminal that shows nothing now.
  if (output_held_up()) return;
  // The caller cut the text to the columns there are.
  // Index down and back up: at the bottom of the screen that scrolls once, so
  // that there is a line below the cursor's; anywhere else it does nothing.
  // The text is followed by a clear to the end of the screen, as in kEraseStatus.
  const int length =
      std::snprintf(state.status_line, sizeof state.status_line,
                    "\033D\033M\0337\033[B\r%.*s\033[J\0338", int(text.size()), text.data());
  if (length < 0 || std::size_t(length) >= sizeof state.status_line) return;
  state.status_length = std::size_t(length);
  state.draw_status();
}

// The erase waits for the terminal as every other write of the run does, but
// outside the end's lock, which an end must be able to take at once.
void Terminal::erase_status_line() {
  bool erase;
  {
    const std::lock_guard<std::recursive_mutex> lock(end_lock_);
    erase = state_->status_shown;
    state_->status_shown = false;
    state_->put_back_settings();
  }
  if (erase) write_all(STDERR_FILENO, kEraseStatus, sizeof kEraseStatus - 1);
}

void Terminal::pause_for_key() {
  std::cout.flush();
  State& state = *state_;
  // Only where the prompt shows on the terminal that the key comes from.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  {
    const std::lock_guard<std::recursive_mutex> lock(end_lock_);
    if (tcgetattr(STDIN_FILENO, &state.shell_settings) != 0) return;
    int wake[2];
    if (state.wake_read < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
      state.wake_read = wake[0];
      state.wake_write = wake[1];
    }
    state.run_settings = state.shell_settings;
    state.run_settings.c_lflag &= ~tcflag_t(ICANON | ECHO);
    state.run_settings.c_cc[VMIN] = 1;
    state.run_settings.c_cc[VTIME] = 0;
    // What was typed before the prompt is dropped, so only a fresh key
    // counts; and any key once the prompt shows does.
    if (!state.change_settings()) return;
    state.pausing = true;
  }
  std::cout << kPausePrompt << std::flush;
  // A key is read only while the terminal is the run's: after a stop and a
  // continue in the background a read would stop the run again (SIGTTIN).
  for (;;) {
    struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {state.wake_read, POLLIN, 0}};
    if (poll(waits, state.wake_read >= 0 ? 2 : 1, -1) < 0) continue;
    char woken[16];
    if (waits[1].revents & POLLIN)
      while (read(state.wake_read, woken, sizeof woken) > 0) {
      }
    bool ours;
    {
      const std::lock_guard<std::recursive_mutex> lock(end_lock_);
      ours = !state.given_back;
    }
    if (!ours || !(waits[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char key;
    if (read(STDIN_FILENO, &key, 1) >= 0 || errno != EINTR) break;
  }
  {
    // Putting the settings back drops the rest of a key that sends several bytes.
    const std::lock_guard<std::recursive_mutex> lock(end_lock_);
    state.pausing = false;
    state.put_back_settings();
  }
  std::cout << '\n' << std::flush;
}

void Terminal::put_back_for_the_shell(EndOutput& output) {
  State& state = *state_;
  if (state.given_back) return;
  state.given_back = true;
  state.gave_settings = state.settings_changed;
  state.gave_status = state.status_shown;
  state.gave_prompt = state.pausing;
  if (state.status_shown) output.write(kEraseStatus);
  state.status_shown = false;
  state.put_back_settings();
}

void Terminal::make_again_after_continue() {
  State& state = *state_;
  if (!state.given_back) return;
  const int terminal = isatty(STDIN_FILENO) ? STDIN_FILENO : STDERR_FILENO;
  if (tcgetpgrp(terminal) != getpgrp()) return;
  state.given_back = false;
  if (state.gave_settings) state.change_settings();
  if (state.gave_status) state.draw_status();
  // The shell has written over the prompt's line: it goes on a line of its own.
  if (state.gave_prompt) {
    if (state.output_at_once < 0) state.output_at_once = open_never_waiting(STDOUT_FILENO);
    if (state.output_at_once >= 0)
      write_at_once(state.output_at_once, std::string_view(kPausePrompt, sizeof kPausePrompt - 1));
  }
  if (state.wake_write >= 0) {
    [[maybe_unused]] const ssize_t woken = write(state.wake_write, "", 1);
  }
}
