/*
 * Drives a program inside a detached tmux session by running the tmux client once per operation,
 * each call naming the pane's own socket so that it reaches the server the constructor started.
 * Keys go in through send-keys and the visible screen comes back as text, which the waits poll
 * until a deadline. The end of the command is read from that text too, so it depends on the
 * remain-on-exit setting written before the server starts.
 */
#include "tmux_pane.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "process.h"

namespace {

using Clock = std::chrono::steady_clock;

// A server of its own for every pane: one being killed may still be listening.
int& panes_started() {
  static int count = 0;
  return count;
}

}  // namespace

TmuxPane::TmuxPane(const std::string& command, const std::string& folder, int width, int height)
    : socket_(folder + "/tmux-" + std::to_string(++panes_started()) + ".socket") {
  const std::string config = folder + "/tmux.conf";
  // No status bar, so that the pane is the whole window.
  std::ofstream(config) << "set -g remain-on-exit on\nset -g status off\n";
  const RunResult started =
      run_piped({"tmux", "-S", socket_, "-f", config, "new-session", "-d", "-x",
                 std::to_string(width), "-y", std::to_string(height), "-c", folder, command},
                folder, {});
  if (started.exit_code != 0) throw std::runtime_error("tmux: " + started.err);
}

TmuxPane::~TmuxPane() { tmux({"kill-server"}); }

bool TmuxPane::available() { return run_piped({"tmux", "-V"}, ".", {}).exit_code == 0; }

// Only standard output comes back and the exit status is dropped: a failed command shows up as
// whatever it printed, and pid() throws from std::stol if that is empty.
std::string TmuxPane::tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_piped(argv, ".", {}).out;
}

// With -l a text such as "Enter" is typed as five letters, and -- lets the text begin with a dash.
void TmuxPane::type(const std::string& text) { tmux({"send-keys", "-l", "--", text}); }

void TmuxPane::press(const std::string& key) { tmux({"send-keys", key}); }

std::string TmuxPane::screen() { return tmux({"capture-pane", "-p"}); }

bool TmuxPane::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // The screen is looked at before the clock, so text already there is found even with a timeout
  // of zero.
  while (screen().find(text) == std::string::npos) {
    if (Clock::now() >= deadline) {
      report_where("\"" + text + "\" on the screen");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void TmuxPane::report_where(const std::string& awaited) {
  std::fprintf(stderr,
               "timed out waiting for %s; the screen:\n%s\nwhere the pane's processes were:\n%s",
               awaited.c_str(), screen().c_str(), where_is(pid()).c_str());
}

int TmuxPane::wait_for_exit(std::chrono::milliseconds timeout) {
  // tmux notes the end on the screen, the status or the signal that ended it.
  // This tmux now and then misses the SIGCHLD of a pane's command, which then
  // stays a zombie: another SIGCHLD makes the server look again.
  const pid_t server = std::stoi(tmux({"display", "-p", "#{pid}"}));
  const Clock::time_point deadline = Clock::now() + timeout;
  for (int looks = 1; screen().find("Pane is dead (") == std::string::npos; ++looks) {
    if (Clock::now() >= deadline) {
      report_where("the end of the pane's command");
      return -1;
    }
    // Every fifth look, so at least 100 ms apart.
    if (looks % 5 == 0) kill(server, SIGCHLD);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string screen = this->screen();
  // 14 is the length of the marker, so "Pane is dead (signal 15" leaves at on "signal 15" and
  // gives 128 + 15 = 143.
  const std::string::size_type at = screen.find("Pane is dead (") + 14;
  if (screen.compare(at, 7, "status ") == 0) return std::stoi(screen.substr(at + 7));
  if (screen.compare(at, 7, "signal ") == 0) return 128 + std::stoi(screen.substr(at + 7));
  return -1;
}

pid_t TmuxPane::pid() { return pid_t(std::stol(tmux({"display", "-p", "#{pane_pid}"}))); }

struct termios TmuxPane::settings() {
  std::string tty = tmux({"display", "-p", "#{pane_tty}"});
  if (!tty.empty() && tty.back() == '\n') tty.pop_back();
  // O_NOCTTY keeps the pane's terminal from becoming the controlling terminal of the test process.
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot open " + tty);
  struct termios now;
  const int got = tcgetattr(fd, &now);
  // Closed before the result is checked, so that the throw leaks no descriptor.
  close(fd);
  if (got != 0) throw std::runtime_error("cannot read the settings of " + tty);
  return now;
}

void TmuxPane::resize(int width, int height) {
  tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
}
