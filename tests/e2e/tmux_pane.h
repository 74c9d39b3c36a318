// A program in a tmux pane of a chosen size, for tests about what stays on the
// screen: tmux keeps the screen as a terminal would show it to a person.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

class TmuxPane {
 public:
  // Runs command (through sh) in folder, in a pane of width by height cells.
  // The pane stays once the command has ended, so that its screen can be read.
  TmuxPane(const std::string& command, const std::string& folder, int width, int height);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // True when tmux can be run here.
  static bool available();

  void type(const std::string& text);  // the text, literally
  void press(const std::string& key);  // a key by tmux's name: Enter, C-c, C-z
  // The visible screen, one line per row, trailing spaces cut.
  std::string screen();
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout);
  // Waits for the command to end; its exit status (128 and the number of a
  // signal that ended it), or -1 on a timeout.
  int wait_for_exit(std::chrono::milliseconds timeout);
  // The process that the pane runs: the shell, or what it has become by exec.
  pid_t pid();
  // The pane's terminal settings as they stand now.
  struct termios settings();
  void resize(int width, int height);

 private:
  std::string tmux(const std::vector<std::string>& args);
  // Says on standard error what the screen shows and where the pane's
  // processes are, for a wait for `awaited` that timed out.
  void report_where(const std::string& awaited);

  std::string socket_;
};
