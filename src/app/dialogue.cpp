/*
 * Sends prompts to one stream and failures to standard error, without letting a failure run on
 * from an unfinished prompt. say() notes whether its text left a line open; report() and
 * fail_in_words() end that line before they write. Both fail functions leave through finish(),
 * which may pause.
 */
#include "dialogue.h"

#include <cstdlib>
#include <iostream>

#include "console.h"
#include "disk.h"
#include "end_signals.h"
#include "failure.h"

bool Dialogue::say(std::string_view text) {
  const RuntimeFailure failure;
  out_ << text << std::flush;
  line_open_ = !text.empty() && text.back() != '\n';
  if (out_) return true;
  output_error_ = failure.reason();
  // A reader gone ends the run as it ends other tools.
  end_signals::end_if_reader_gone(output_error_);
  return false;
}

Problem Dialogue::output_failure() const {
  return failure_of(&out_ == &std::cout ? "standard output" : "standard error", output_error_);
}

// At a terminal the reply's Enter has already ended the line.
void Dialogue::end_open_line() {
  if (!line_open_) return;
  // Cleared before the test, so a second failure adds no second line end.
  line_open_ = false;
  const bool on_standard_error = &out_ != &std::cout;
  // Piped replies echo no Enter, so the prompt's line is still open here.
  if (!is_terminal(kStandardInput) &&
      (on_standard_error || same_file(kStandardOutput, kStandardError)))
    write_error("\n");
}

void Dialogue::report_line(std::string_view words) {
  write_error("cellgrid: ");
  write_error(words);
  write_error("\n");
}

void Dialogue::report(const Problem& problem) {
  // Buffered dialogue text must come out before the failure's line.
  std::cout.flush();
  end_open_line();
  report_line(problem.words());
  for (const std::string& line : problem.lines_after()) report_line(line);
}

int Dialogue::finish(int status) {
  if (pauses_) terminal_.pause_for_key();
  return status;
}

int Dialogue::fail(const Problem& problem) {
  report(problem);
  return finish(problem.exit_status());
}

int Dialogue::fail_in_words(std::string_view refusal) {
  std::cout.flush();
  end_open_line();
  report_line(refusal);
  return finish(EXIT_FAILURE);
}
