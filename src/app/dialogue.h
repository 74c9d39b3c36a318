// The dialogue's side of a run, handed to it: where its texts go, whether it
// pauses before it ends, and the one reporter of failures.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "failure.h"

class Terminal;

class Dialogue {
 public:
  // The texts go to `out`: standard output, or standard error where the
  // grid goes to standard output, so that the two never mix. `pauses` is
  // false where nobody answers (a script) or the pause's prompt would join
  // the grid.
  // The pause is the terminal's.
  Dialogue(std::ostream& out, Terminal& terminal, bool pauses)
      : out_(out), terminal_(terminal), pauses_(pauses) {}

  // Shows a text of the dialogue at once. False when its stream has failed.
  bool say(std::string_view text);
  // The failure of the dialogue's stream.
  Problem output_failure() const;
  // Every failure is told this way: a line on standard error, after what
  // the dialogue has shown, on a line of its own, and one for each line
  // after it. Takes no memory.
  void report(const Problem& problem);
  // Every way out after the first prompt waits for a key, so that a console
  // window stays open until its last message has been read: the status.
  int finish(int status);
  // report, then finish with the status that the problem's kind has.
  int fail(const Problem& problem);
  // The same for the refusal of a run short of memory, in words made
  // without taking any.
  int fail_in_words(std::string_view refusal);

 private:
  // A failure after a prompt whose line is still open starts a line of its
  // own, where it goes to the same stream.
  void end_open_line();
  void report_line(std::string_view words);

  std::ostream& out_;
  Terminal& terminal_;
  bool pauses_;
  // True while the last text ends inside a line ("Your choose: ").
  bool line_open_ = false;
  // The system's reason for the last failed say, 0 for none.
  int output_error_ = 0;
};
