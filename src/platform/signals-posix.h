// The signals of a POSIX run, for console-posix.cpp: which are caught, and
// what their handlers do. The handlers' state, in one place:
//
// - Nothing is caught until the terminal is changed (keys unechoed, the
//   status line, the pause) or there is something to do before an end (a
//   picture to remove, a grid file to cut); then every signal whose default
//   action ends the program is caught, and SIGTSTP, unless it was ignored at
//   the start. Each handler runs with all others blocked.
// - An ending signal removes the picture being written, erases the status
//   line, puts the terminal's settings back, cuts the grid file that workers
//   write at offsets to the rows told once their writes under way are done,
//   tells how many rows the grid file holds, and then ends the program by
//   that signal's default action.
// - SIGTSTP hands the screen and the terminal back to the shell and stops;
//   once continued it takes them again: the settings, the status line and
//   the pause's prompt as they were.
// - When nothing is left to do at an end, the earlier actions are put back.
#pragma once

#include <signal.h>

// Keeps a signal handler from cutting into what the program changes.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();

 private:
  sigset_t before_;
};

// Catches the signals, as above; called with signals held.
void catch_signals();
// Puts the earlier actions back where nothing is left for a handler to do;
// called with signals held.
void release_signals();

// The terminal's side, from console-posix.cpp, each safe in a handler: what
// the program has changed there, handed back before an end or a stop, and
// taken up again after a stop.
struct TerminalChanges {
  bool settings = false;
  bool status_line = false;
  bool pausing = false;
};
TerminalChanges hand_back_terminal();
void take_up_terminal(const TerminalChanges& changes);
bool terminal_changed();
