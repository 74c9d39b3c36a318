// The POSIX terminal, byte for byte on a pseudo-terminal: termios, signals,
// TERM and the program's own prompt and escape sequences.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

// The POSIX terminal, byte for byte on a pseudo-terminal: termios, signals,
// TERM and the program's own prompt and escape sequences. A Windows console
// has none of these; it is tested on its screen, in tmux.
class CellgridTerminalTest : public CellgridTest {
 protected:
  void SetUp() override {
    if (target.windows)
      GTEST_SKIP() << "POSIX terminal (termios, signals, TERM): Windows has a console instead";
    CellgridTest::SetUp();
  }
};

TEST_F(CellgridTerminalTest, PauseWaitsForAFreshKeyAfterTheClosingMessage) {
  PtyRun session(command(target.program), folder_.string());
  const struct termios before = session.settings();
  ASSERT_TRUE(session.read_until("Input count of cells: \r\n", kDeadline)) << session.screen();
  session.type("3\n2\n");  // the Enter after the choice must not end the pause
  ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
  ASSERT_TRUE(wait_until([&] { return reads_standard_input(session.pid()); }, kDeadline))
      << "the pause never waited for a key; where the program was:\n"
      << where_is(session.pid());
  EXPECT_TRUE(session.running()) << "the pause did not wait";
  EXPECT_NE(session.screen().find(std::string("Open the file Cell\r\n") + kPausePrompt),
            std::string::npos)
      << session.screen();
  // A key that sends three bytes (Up) ends it, and leaves none of them for
  // the shell.
  session.type("\033[A");
  const RunResult result = session.wait(kDeadline);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(session.unread_input(), 0u) << "the rest of the key is left for the shell";
  // The key is not echoed: the prompt is followed by the newline only.
  const std::string screen = session.screen();
  EXPECT_EQ(screen.substr(screen.size() - (sizeof kPausePrompt - 1) - 2),
            std::string(kPausePrompt) + "\r\n");
  EXPECT_TRUE(same_settings(session.settings(), before));
  EXPECT_EQ(read_file(cell_file()), switching_grid(3, target_draws(9)));
}

// A key typed ahead of the pause, during a run that shows no progress line
// (and so leaves the terminal as it is), does not end it.
TEST_F(CellgridTerminalTest, PauseDropsKeysTypedAheadOfIt) {
  PtyRun session(command(target.program), folder_.string(), "dumb");
  ASSERT_TRUE(session.read_until("Input count of cells: \r\n", kDeadline)) << session.screen();
  session.type("3\n2\nk");
  ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
  ASSERT_TRUE(wait_until([&] { return reads_standard_input(session.pid()) || !session.running(); },
                         kDeadline))
      << "where the program was:\n"
      << where_is(session.pid());
  EXPECT_TRUE(session.running()) << "the key typed ahead ended the pause";
  session.type("x");
  EXPECT_EQ(session.wait(kDeadline).exit_code, 0);
}

TEST_F(CellgridTerminalTest, ErrorsPauseToo) {
  PtyRun session(command(target.program), folder_.string());
  session.type("-1\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
  EXPECT_NE(session.screen().find("cellgrid: the count of cells is negative"), std::string::npos);
  session.type(" ");
  EXPECT_EQ(session.wait(kDeadline).exit_code, 1);
}

// The progress line is drawn on the line below the cursor and erased there,
// the cursor saved and restored around it: index down and up (a scroll at the
// bottom of the screen), save, down, start of line, the text, clear to the
// end of the screen, restore.
const char kProgressStart[] = "\033D\033M\0337\033[B\rWriting Cell.txt: ";
const char kProgressErase[] = "\0337\033[B\r\033[J\0338";

TEST_F(CellgridTerminalTest, LongRunShowsProgressAndErasesItBeforeTheClosingMessage) {
  const int n = 2000;
  SlowReader reader(cell_file(), kPastTheProgressStart);
  PtyRun session(command(target.program), folder_.string());
  session.type(std::to_string(n) + " 2\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
  session.type("x");
  EXPECT_EQ(session.wait(kDeadline).exit_code, 0);
  EXPECT_EQ(reader.finish(), grid_bytes(n));

  const std::string screen = session.screen();
  const size_t first = screen.find(kProgressStart);
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_TRUE(std::regex_search(screen.substr(first),
                                std::regex("^\033D\033M\0337\033\\[B\rWriting Cell\\.txt: "
                                           "[0-9]+% \\([0-9]+ of 2000 rows, [0-9]+ rows/s, "
                                           "[0-9]+ s left\\)\033\\[J\0338")))
      << screen;
  // Nothing but the erasure comes between the last line drawn and the message.
  const size_t closing = screen.find("Open the file Cell\r\n");
  ASSERT_NE(closing, std::string::npos) << screen;
  const size_t last_end = screen.rfind("\033[J\0338", closing - sizeof kProgressErase + 1);
  ASSERT_NE(last_end, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(last_end + 5, closing - last_end - 5), kProgressErase) << screen;
}

// Every signal whose default action ends the program, by key or sent, at the
// pause: the terminal is put back and the signal ends the run as it would have.
TEST_F(CellgridTerminalTest, EveryEndingSignalAtThePauseRestoresTheTerminal) {
  struct Case {
    const char* key;  // typed, or nothing: the signal is sent
    int signal_number;
  };
  std::vector<Case> cases = {{"\x03", SIGINT}, {"\x1c", SIGQUIT}};  // Ctrl-C, Ctrl-backslash
  for (int signal_number : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGQUIT,
                            SIGXCPU, SIGVTALRM, SIGPROF})
    cases.push_back({nullptr, signal_number});
  // qemu-user hands the program no real-time signal of the machine's own
  // numbering: the signal ends it without its handler.
  if (!target.emulated()) cases.push_back({nullptr, SIGRTMIN + 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.key ? ", by key" : ", sent"));
    PtyRun session(command(target.program), folder_.string());
    const struct termios before = session.settings();
    session.type("1 1\n");
    ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
    if (c.key) {
      // Typed once the pause takes one key at a time, as Ctrl-C then is.
      ASSERT_TRUE(wait_until([&] { return waits_for_a_key(session.settings()); }, kDeadline))
          << where_is(session.pid());
      session.type(c.key);
    } else {
      kill(session.pid(), c.signal_number);
    }
    const RunResult result = session.wait(kDeadline);
    EXPECT_EQ(result.term_signal, c.signal_number);
    EXPECT_TRUE(same_settings(session.settings(), before));
  }
}

// A background job's SIGINT is ignored from the start, and stays so at the pause.
TEST_F(CellgridTerminalTest, SignalIgnoredAtTheStartStaysIgnored) {
  PtyRun session(command(target.program), folder_.string(), "xterm", {SIGINT});
  session.type("1 1\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
  // The signal is pending at the program once kill has returned, so it is
  // taken before the key that follows it: a run it ended never sees the key.
  kill(session.pid(), SIGINT);
  session.type("x");
  const RunResult result = session.wait(kDeadline);
  EXPECT_EQ(result.term_signal, 0) << "SIGINT ended the run";
  EXPECT_EQ(result.exit_code, 0);
}

// Keys typed as soon as the run has begun are not echoed, long before the
// progress line shows, so none is left glued to the closing message.
TEST_F(CellgridTerminalTest, KeysTypedAtTheStartOfALongRunAreNotEchoed) {
  // The progress line starts as a person's run has it, and the run lasts
  // less: none shows before the keys, nor after.
  setenv("CELLGRID_PROGRESS_START_MS", "5000", 1);
  SlowReader reader(cell_file(), 1500ms);
  PtyRun session(command(target.program), folder_.string());
  session.type("2000 2\n");
  ASSERT_TRUE(wait_until([&] { return !(session.settings().c_lflag & ECHO); }, kDeadline))
      << where_is(session.pid());
  session.read_for(50ms);
  EXPECT_EQ(session.screen().find("Writing"), std::string::npos) << session.screen();
  session.type("kkkk");
  ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
  EXPECT_EQ(session.screen().find("kkkk"), std::string::npos) << session.screen();
  EXPECT_NE(session.screen().find("Open the file Cell\r\n"), std::string::npos) << session.screen();
  session.type("x");
  EXPECT_EQ(session.wait(kDeadline).exit_code, 0);
  EXPECT_EQ(reader.finish(), grid_bytes(2000));
}

// A signal during a long run says how many rows the file holds, before the
// signal ends the run. A write under way when the signal comes ends first,
// and may be the grid's last: the grid has blocks enough that the progress
// line shows long before that one.
TEST_F(CellgridTerminalTest, SignalDuringALongRunTellsTheRowsWritten) {
  SlowReader reader(cell_file(), kPastTheProgressStart, 20ms);
  PtyRun session(command(target.program), folder_.string());
  session.type("4000 2\n");
  ASSERT_TRUE(session.read_until("Writing Cell.txt", kDeadline)) << session.screen();
  kill(session.pid(), SIGTERM);
  const RunResult result = session.wait(kDeadline);
  EXPECT_EQ(result.term_signal, SIGTERM);
  std::smatch told;
  ASSERT_TRUE(std::regex_search(session.screen(), told,
                                std::regex("cellgrid: Cell\\.txt holds ([0-9]+) of 4000 rows\r\n")))
      << session.screen();
  const int rows = std::stoi(told[1]);
  EXPECT_LT(rows, 4000);
  EXPECT_GE(reader.finish(), size_t(rows) * grid_bytes(4000) / 4000);
}

TEST_F(CellgridTerminalTest, NoProgressOnADumbTerminal) {
  SlowReader reader(cell_file(), kPastTheProgressStart);
  PtyRun session(command(target.program), folder_.string(), "dumb");
  session.type("2000 2\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, kDeadline)) << session.screen();
  session.type("x");
  EXPECT_EQ(session.wait(kDeadline).exit_code, 0);
  reader.finish();
  EXPECT_EQ(session.screen().find("Writing Cell.txt"), std::string::npos) << session.screen();
}

}  // namespace
