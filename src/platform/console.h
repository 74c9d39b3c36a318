// What the program needs of the console, kept apart for each platform.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Writes text, UTF-8, to standard error in a form it can show: a Windows
// console gets its wide characters, whatever its code page; a file, a pipe
// or a POSIX terminal gets the bytes. Takes no memory.
void write_error(std::string_view text);

// True when standard error is a terminal that can have a line rewritten in
// place (on POSIX, TERM set and not "dumb").
bool stderr_is_smart_terminal();

// Standard error as an end writes to it, from the watcher's thread: nothing
// written waits for a terminal or a pipe that takes nothing now. A POSIX
// terminal whose output is suspended (Ctrl-S) gets what it did not take from
// a small process of its own that waits for it, so that the run ends at once
// and the screen, after Ctrl-Q, is as the end left it; a pipe or a file
// that takes nothing now gets nothing more. On Windows, lines end in CR LF
// where standard error is no console.
class EndOutput {
 public:
  EndOutput() = default;
  ~EndOutput();
  EndOutput(const EndOutput&) = delete;
  EndOutput& operator=(const EndOutput&) = delete;

  // Takes the end's words, in order.
  void write(std::string_view text);
  // Before the process ends or stops: sends the words taken, and where a
  // writer of its own has them, waits, for a moment at most, until it waits
  // at the terminal itself, ahead of the shell, whose prompt then follows
  // them.
  void hand_over();

 private:
  void send(std::string_view text);

  std::string words_;
  int late_writer_ = -1;  // what the terminal did not take goes here, once there is one
  int late_writer_pid_ = -1;
};

// The run's changes to the terminal, for an end or a stop to put back: called
// on the watcher's thread, under the end's lock.
class TerminalChanges {
 public:
  // Gives the terminal back as the shell had it, for an end or a stop: the
  // progress line erased through `output`, the settings put back at once.
  virtual void put_back_for_the_shell(EndOutput& output) = 0;
  // After a stop, once the run is continued in the terminal's foreground:
  // makes what put_back_for_the_shell undid again (the settings, the
  // progress line, the pause's prompt). A run continued in the background
  // leaves the terminal to the shell until it is continued in front again.
  virtual void make_again_after_continue() = 0;

 protected:
  ~TerminalChanges() = default;
};

// The terminal a run shows itself on: the progress line on standard error,
// the keys typed meanwhile, and the pause. Made once by the run, which it
// lasts; an end or a stop puts back what it has changed, and it changes
// nothing but under the end's lock, which an end holds while it does.
class Terminal final : public TerminalChanges {
 public:
  explicit Terminal(std::recursive_mutex& end_lock);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // A line of status on standard error, on the line below the cursor, for a
  // long run on a smart terminal. It never moves the cursor, never covers
  // what the screen shows and never wraps: the text, which takes `columns`
  // columns, is cut to status_columns() by the caller, who knows its
  // characters. Nothing is drawn while the terminal's output is suspended.
  // Takes no memory.
  void show_status_line(std::string_view text, std::size_t columns);
  // The columns the status line may take now: one short of the terminal's
  // width as it is now, or of the console's row from where the line starts.
  std::size_t status_columns();
  void erase_status_line();

  // For a run that may show the status line, from its start: keys typed are
  // not echoed, so that none joins the dialogue's next line, until
  // erase_status_line.
  void quiet_keys();

  // Waits for a key press, so that a console window stays open until its
  // last message has been read. Standard output is flushed first. Nothing is
  // shown and nothing waits unless standard input and standard output are
  // both terminals: nobody could press a key, or nobody would see the prompt.
  void pause_for_key();

  void put_back_for_the_shell(EndOutput& output) override;
  void make_again_after_continue() override;

 private:
  struct State;  // the platform's own

  std::recursive_mutex& end_lock_;
  std::unique_ptr<State> state_;
};
