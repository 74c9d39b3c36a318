// What stays on the screen, in tmux panes of chosen sizes: the pause, the
// progress line of a long run, and keys and signals; a Windows program run
// there by Wine gets a console of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e.h"
#include "tmux_pane.h"

namespace {

// Tests of what stays on the screen, in tmux; a Windows program run there by
// Wine gets a console of its own.
class CellgridScreenTest : public CellgridTest {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    CellgridTest::SetUp();
  }
  // The program as a command line for the pane's shell.
  static std::string program_line() { return shell_words(command(target.program)); }

  // A terminal keeps the keys until the program reads them. Wine's console
  // takes them as they come once it has the terminal, which it takes on a
  // thread of its own, now and then after the prompt shows on a busy machine:
  // a line typed before then ends in a key that it does not take for Enter.
  // True once keys can be typed, or once the program has ended.
  static bool wait_for_keys_taken(TmuxPane& pane) {
    if (!target.windows) return true;
    const auto console_ready = [&] {
      if (pane.screen().find("Pane is dead") != std::string::npos) return true;
      try {
        return !(pane.settings().c_lflag & ICANON);
      } catch (const std::runtime_error&) {
        return true;  // the terminal has gone with the program
      }
    };
    if (wait_until(console_ready, kDeadline)) return true;
    ADD_FAILURE() << "Wine's console never took the terminal; where the pane's processes were:\n"
                  << where_is(pane.pid());
    return false;
  }

  // A script run in the pane (ending in echo "ended $?") let go by its slow
  // reader: it ends with status 0, the screen above the shell's words holds
  // nothing of it, and the reader got the grid of n cells.
  static void expect_it_ends_leaving_nothing(TmuxPane& pane, SlowReader& reader, int n) {
    reader.release();
    ASSERT_TRUE(pane.wait_for("ended 0", kDeadline)) << pane.screen();
    const std::string screen = pane.screen();
    EXPECT_EQ(screen.substr(0, screen.find("ended")).find_first_not_of(" \n"), std::string::npos)
        << screen;
    EXPECT_EQ(reader.finish(), grid_bytes(n));
  }

  // The dialogue's first prompt, once keys can be typed at it.
  static bool wait_for_prompt(TmuxPane& pane) {
    return pane.wait_for("Input count of cells:", kDeadline) && wait_for_keys_taken(pane);
  }

  // Answers the dialogue for a switching grid of n cells, which a slow
  // reader makes a long run: true once its progress line shows.
  static bool start_long_run(TmuxPane& pane, int n = 2000) {
    if (!wait_for_prompt(pane)) return false;
    pane.type(std::to_string(n) + " 2");
    pane.press("Enter");
    return pane.wait_for("Writing Cell.txt", kDeadline);
  }

  // The rows that "cellgrid: Cell.txt holds R of n rows" on the screen tells,
  // the line joined where the pane wrapped it; -1 where there is none.
  static long rows_told(const std::string& screen, int n) {
    std::string joined = screen;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    std::smatch told;
    const std::regex told_rows("cellgrid: Cell\\.txt holds ([0-9]+) of " + std::to_string(n) +
                               " rows");
    if (!std::regex_search(joined, told, told_rows)) return -1;
    return std::stol(told[1]);
  }

  // True when the pause that shows waits for a key: its program blocked in a
  // read of the terminal. The .exe's pause is Wine's command processor,
  // which is no process below the pane's, and reads its keys through Wine's
  // own: there the pane is watched for a second instead.
  static bool pause_waits(TmuxPane& pane) {
    const auto ended = [&] { return pane.screen().find("Pane is dead") != std::string::npos; };
    if (target.windows) {
      std::this_thread::sleep_for(1s);
      return !ended();
    }
    if (!wait_until([&] { return reads_standard_input(pane.pid()) || ended(); }, kDeadline))
      ADD_FAILURE() << "the pause neither waited nor ended; where the program was:\n"
                    << where_is(pane.pid());
    return !ended();
  }

  // The program that the pane's shell runs as a job: the shell's child.
  static pid_t job_of(TmuxPane& pane) {
    const std::string shell = std::to_string(pane.pid());
    pid_t job = -1;
    const auto started = [&] {
      std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
      return bool(children >> job);
    };
    if (!wait_until(started, kDeadline)) ADD_FAILURE() << "the shell started no job";
    return job;
  }

  // True once the process has ended: gone, or a zombie not reaped yet.
  static bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::string::size_type name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
  }

  // The screen once it has stopped changing, or as it is after ten seconds.
  static std::string settled(TmuxPane& pane) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string screen = pane.screen();
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      std::string again = pane.screen();
      if (again == screen) break;
      screen = again;
    }
    return screen;
  }
};

// Ctrl-Z at the pause in a shell with job control, then fg: the shell gets
// its terminal back, and the pause its own mode and a fresh key.
TEST_F(CellgridScreenTest, StopAndContinueAtThePause) {
  if (target.windows) GTEST_SKIP() << "Windows has no job control: Ctrl-Z stops nothing there";
  TmuxPane pane("env PS1='ready$ ' dash -i", folder_.string(), 120, 30);
  ASSERT_TRUE(pane.wait_for("ready$", kDeadline)) << pane.screen();
  const struct termios shell = pane.settings();
  pane.type(program_line());
  pane.press("Enter");
  ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
  pane.type("1 1");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for(kPauseOnScreen, kDeadline)) << pane.screen();
  ASSERT_TRUE(wait_until([&] { return waits_for_a_key(pane.settings()); }, kDeadline));

  pane.press("C-z");
  ASSERT_TRUE(pane.wait_for("Stopped", kDeadline)) << pane.screen();
  EXPECT_TRUE(same_settings(pane.settings(), shell));
  pane.type("echo typed-while-stopped");
  pane.press("Enter");
  // Echoed as typed, then printed by echo.
  ASSERT_TRUE(pane.wait_for("ready$ echo typed-while-stopped\ntyped-while-stopped", kDeadline))
      << pane.screen();

  pane.type("fg");
  pane.press("Enter");
  ASSERT_TRUE(wait_until([&] { return waits_for_a_key(pane.settings()); }, kDeadline))
      << pane.screen();
  // The prompt again, on a line of its own below what the shell wrote.
  ASSERT_TRUE(wait_until(
      [&] {
        std::string screen = pane.screen();
        while (!screen.empty() && screen.back() == '\n') screen.pop_back();
        return screen.substr(screen.rfind('\n') + 1) == kPauseOnScreen;
      },
      kDeadline))
      << pane.screen();
  pane.type("x");
  ASSERT_TRUE(wait_until([&] { return same_settings(pane.settings(), shell); }, kDeadline))
      << pane.screen();
  pane.type("echo status=$?");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for("status=0", kDeadline)) << pane.screen();
  EXPECT_EQ(pane.screen().find("\nx"), std::string::npos) << "the key was echoed\n"
                                                          << pane.screen();
}

// The same dialogue, once with a long run that shows the progress line and
// once with a short one: the screens must be the same, whatever is typed
// during the long run.
TEST_F(CellgridScreenTest, LongRunLeavesTheScreenOfAShortOne) {
  struct Case {
    int width;
    bool one_line;
    std::vector<std::string> typed;  // keys by tmux's names, typed during the long run
    bool from_shell = false;         // started at a shell's prompt below what it printed
  };
  const Case cases[] = {
      {30, true, {}},        {30, false, {}},
      {120, true, {}},       {120, false, {}},
      {30, true, {"Enter"}}, {120, false, {"a", "b", "c", "Enter", "d"}},
      {80, false, {}, true}, {80, true, {"a", "Enter"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " columns, replies on " +
                 (c.one_line ? "one line" : "two lines") + ", " + std::to_string(c.typed.size()) +
                 " keys typed" + (c.from_shell ? ", from a shell's prompt" : ""));

    std::string screens[2];
    for (const bool long_run : {true, false}) {
      SCOPED_TRACE(long_run ? "long run" : "short run");
      fs::remove(cell_file());
      std::optional<SlowReader> reader;
      // Slow enough that the progress line stays for a while.
      if (long_run) reader.emplace(cell_file(), kPastTheProgressStart, 10ms);
      // A short pane, so that the dialogue reaches its bottom and scrolls;
      // or a taller one with a shell, whose lines the dialogue follows.
      TmuxPane pane(c.from_shell ? "env PS1='ready$ ' dash -i" : program_line(), folder_.string(),
                    c.width, c.from_shell ? 16 : 6);
      if (c.from_shell) {
        ASSERT_TRUE(pane.wait_for("ready$", kDeadline)) << pane.screen();
        pane.type("echo one; echo two; echo three; " + program_line());
        pane.press("Enter");
      }
      ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
      if (c.one_line) {
        pane.type("2000 2");
        pane.press("Enter");
      } else {
        pane.type("2000");
        pane.press("Enter");
        ASSERT_TRUE(pane.wait_for("Your choose:", kDeadline)) << pane.screen();
        pane.type("2");
        pane.press("Enter");
      }
      if (long_run) {
        ASSERT_TRUE(pane.wait_for("Writing Cell.txt", kDeadline)) << pane.screen();
        const std::string during = pane.screen();
        // One line of its own, within the width, shown once.
        const size_t at = during.find("Writing Cell.txt");
        const size_t end = during.find('\n', at);
        EXPECT_TRUE(at == 0 || during[at - 1] == '\n') << "not on a row of its own:\n" << during;
        EXPECT_LT(end - at, size_t(c.width)) << during;
        EXPECT_EQ(during.find("Writing", at + 1), std::string::npos) << during;
        EXPECT_NE(during.find("Your choose:"), std::string::npos) << during;
        for (const std::string& key : c.typed) pane.press(key);
        // The keys have reached the terminal once tmux has taken them: the
        // rest of the run need not wait on the slow reader.
        reader->release();
      }
      ASSERT_TRUE(pane.wait_for("Press any key", kDeadline)) << pane.screen();
      screens[long_run ? 0 : 1] = settled(pane);
      pane.type("x");
      if (c.from_shell) {
        // The shell ends with the program's status.
        ASSERT_TRUE(wait_until(
            [&] {
              const std::string screen = pane.screen();
              return screen.find("ready$", screen.find("Press any key")) != std::string::npos;
            },
            kDeadline))
            << pane.screen();
        pane.type("exit");
        pane.press("Enter");
      }
      EXPECT_EQ(pane.wait_for_exit(kDeadline), 0) << pane.screen();
      if (reader) {
        EXPECT_EQ(reader->finish(), grid_bytes(2000));
      }
    }
    EXPECT_EQ(screens[0], screens[1]);
    EXPECT_NE(screens[0].find("Your choose:"), std::string::npos) << screens[0];
  }
}

// A window made narrower during a long run: the line is cut to the new width
// at its next redraw, and what the terminal wrapped of the wider one goes.
TEST_F(CellgridScreenTest, WindowNarrowedDuringALongRun) {
  if (target.windows)
    GTEST_SKIP() << "Wine draws its console onto the terminal: the tail that the terminal wraps "
                    "of a wider line is in no console buffer that the program could clear";
  SlowReader reader(cell_file(), kPastTheProgressStart, 30ms);
  TmuxPane pane(program_line(), folder_.string(), 120, 10);
  // A grid of several blocks, so that one is written after the window changes.
  ASSERT_TRUE(start_long_run(pane, 3000)) << pane.screen();
  pane.resize(30, 10);
  // The line is redrawn after the next block, cut to the new width, with
  // what the terminal wrapped of the wider one cleared.
  const auto progress_rows = [&] {
    std::istringstream rows(pane.screen());
    std::vector<std::string> found;
    for (std::string row; std::getline(rows, row);)
      if (row.find("rows") != std::string::npos || row.find("Writing") != std::string::npos)
        found.push_back(row);
    return found;
  };
  ASSERT_TRUE(wait_until(
      [&] {
        const auto found = progress_rows();
        return found.size() == 1 && found[0].size() < 30 && found[0].find("Writing") == 0;
      },
      kDeadline))
      << pane.screen();
  ASSERT_TRUE(pane.wait_for(kAnyPause, kDeadline)) << pane.screen();
  EXPECT_EQ(pane.screen().find("rows"), std::string::npos) << pane.screen();
  pane.type("x");
  EXPECT_EQ(pane.wait_for_exit(kDeadline), 0);
  EXPECT_EQ(reader.finish(), grid_bytes(3000));
}

// Ctrl-Z during a long run, in a shell with job control, then fg: the line
// goes before the program stops, the terminal is the shell's meanwhile, and
// the line comes back once the run goes on.
TEST_F(CellgridScreenTest, StopAndContinueDuringALongRun) {
  if (target.windows) GTEST_SKIP() << "Windows has no job control: Ctrl-Z stops nothing there";
  SlowReader reader(cell_file(), kPastTheProgressStart, 30ms);
  TmuxPane pane("env PS1='ready$ ' dash -i", folder_.string(), 100, 12);
  ASSERT_TRUE(pane.wait_for("ready$", kDeadline)) << pane.screen();
  const struct termios shell = pane.settings();
  pane.type(program_line());
  pane.press("Enter");
  ASSERT_TRUE(start_long_run(pane)) << pane.screen();
  pane.press("C-z");
  ASSERT_TRUE(pane.wait_for("Stopped", kDeadline)) << pane.screen();
  const std::string stopped = pane.screen();
  EXPECT_EQ(stopped.find("rows"), std::string::npos) << stopped;
  EXPECT_TRUE(same_settings(pane.settings(), shell));
  pane.type("fg");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for("Writing Cell.txt", kDeadline)) << pane.screen();
  ASSERT_TRUE(pane.wait_for(kPauseOnScreen, kDeadline)) << pane.screen();
  EXPECT_EQ(pane.screen().find("rows"), std::string::npos) << pane.screen();
  pane.type("x");
  ASSERT_TRUE(wait_until([&] { return same_settings(pane.settings(), shell); }, kDeadline));
  pane.type("echo status=$?");
  pane.press("Enter");
  EXPECT_TRUE(pane.wait_for("status=0", kDeadline)) << pane.screen();
  EXPECT_EQ(reader.finish(), grid_bytes(2000));
}

// Output suspended by Ctrl-S, then a signal: the run ends at once all the
// same, whatever it would have written to the terminal.
TEST_F(CellgridScreenTest, SignalWhileOutputIsSuspended) {
  if (target.windows) GTEST_SKIP() << "Ctrl-S and POSIX signals belong to POSIX terminals";
  for (const bool grid_written : {true, false}) {
    SCOPED_TRACE(grid_written ? "at the closing message" : "while the grid is written");
    fs::remove(cell_file());
    SlowReader reader(cell_file(), kPastTheProgressStart, 100ms);
    TmuxPane pane("exec " + program_line(), folder_.string(), 80, 12);
    ASSERT_TRUE(start_long_run(pane)) << pane.screen();
    pane.press("C-s");
    // The whole grid written: the program has gone on to its closing message,
    // which the terminal holds back, after redraws that it would have.
    if (grid_written) {
      reader.release();
      ASSERT_TRUE(wait_until([&] { return reader.bytes_read() == grid_bytes(2000); }, kDeadline))
          << reader.bytes_read() << " bytes read; where the program was:\n"
          << where_is(pane.pid());
    }
    // Nothing written on the way out, the rows told among them, waits for
    // the terminal.
    kill(pane.pid(), SIGTERM);
    EXPECT_EQ(pane.wait_for_exit(kDeadline), 128 + SIGTERM) << pane.screen();
    pane.press("C-q");
    reader.finish();
  }
}

// Ctrl-Z, output suspended (Ctrl-S) in the shell, then a continue and a
// SIGTERM from elsewhere, at the pause and during a long run: the run ends
// at once by the signal, though it was continued in the background, and
// nothing it writes on the way waits for the terminal. After Ctrl-Q the shell
// has its terminal with its own settings, and the rows are told.
TEST_F(CellgridScreenTest, SignalAfterAStopWhileOutputIsSuspended) {
  if (target.windows) GTEST_SKIP() << "Ctrl-Z, Ctrl-S and POSIX signals belong to POSIX terminals";
  const int n = 2000;
  for (const bool at_the_pause : {true, false}) {
    SCOPED_TRACE(at_the_pause ? "at the pause" : "while the grid is written");
    fs::remove(cell_file());
    std::optional<SlowReader> reader;
    if (!at_the_pause) reader.emplace(cell_file(), kPastTheProgressStart, 100ms);
    TmuxPane pane("env PS1='ready$ ' dash -i", folder_.string(), 100, 20);
    ASSERT_TRUE(pane.wait_for("ready$", kDeadline)) << pane.screen();
    const struct termios shell = pane.settings();
    pane.type(program_line());
    pane.press("Enter");
    if (at_the_pause) {
      ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
      pane.type("3 2");
      pane.press("Enter");
      ASSERT_TRUE(pane.wait_for(kPauseOnScreen, kDeadline)) << pane.screen();
      ASSERT_TRUE(wait_until([&] { return waits_for_a_key(pane.settings()); }, kDeadline));
    } else {
      ASSERT_TRUE(start_long_run(pane, n)) << pane.screen();
    }
    const pid_t run = job_of(pane);
    pane.press("C-z");
    ASSERT_TRUE(pane.wait_for("Stopped", kDeadline)) << pane.screen();
    pane.press("C-s");
    kill(run, SIGCONT);
    kill(run, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return has_ended(run); }, 10s))
        << "the run did not end; where it was:\n"
        << where_is(run);
    pane.press("C-q");
    // The shell tells of a job in the background once it is given a line.
    pane.press("Enter");
    EXPECT_TRUE(pane.wait_for("Terminated", kDeadline)) << pane.screen();
    EXPECT_TRUE(wait_until([&] { return same_settings(pane.settings(), shell); }, kDeadline));
    if (reader) {
      const std::uintmax_t got = reader->finish();
      ASSERT_TRUE(pane.wait_for(" rows", kDeadline)) << pane.screen();
      EXPECT_EQ(rows_told(pane.screen(), n), long(got / (grid_bytes(n) / n))) << pane.screen();
    }
  }
}

// Output suspended by Ctrl-S during a long run, then a signal: the run ends
// at once, and once Ctrl-Q lets the terminal show output again, the progress
// line is gone and the rows told are those that reached the grid's FIFO,
// above the shell's next prompt.
TEST_F(CellgridScreenTest, SignalWhileOutputIsSuspendedLeavesNoProgressLine) {
  if (target.windows) GTEST_SKIP() << "Ctrl-S and POSIX signals belong to POSIX terminals";
  const int n = 2000;
  SlowReader reader(cell_file(), kPastTheProgressStart, 100ms);
  TmuxPane pane("env PS1='ready$ ' dash -i", folder_.string(), 80, 12);
  ASSERT_TRUE(pane.wait_for("ready$", kDeadline)) << pane.screen();
  pane.type(program_line());
  pane.press("Enter");
  ASSERT_TRUE(start_long_run(pane, n)) << pane.screen();
  const pid_t run = job_of(pane);
  pane.press("C-s");
  kill(run, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return has_ended(run); }, 10s))
      << "the run did not end; where it was:\n"
      << where_is(run);
  const std::uintmax_t got = reader.finish();
  pane.press("C-q");
  ASSERT_TRUE(pane.wait_for("Terminated", kDeadline)) << pane.screen();
  const std::string screen = settled(pane);
  EXPECT_EQ(screen.find("Writing"), std::string::npos) << screen;
  EXPECT_EQ(rows_told(screen, n), long(got / (grid_bytes(n) / n))) << screen;
  EXPECT_LT(screen.find(" rows"), screen.rfind("ready$")) << screen;
}

// Ctrl-C (and on POSIX Ctrl-\\) during a long run: the line goes before the
// run ends, and the rows told are the rows that reached the grid's target,
// a FIFO read slowly or a regular file, which holds them and nothing after.
TEST_F(CellgridScreenTest, SignalDuringALongRunErasesTheProgressLine) {
  std::vector<std::string> keys = {"C-c"};
  if (!target.windows) keys.push_back("C-\\");  // a Windows console has no quit key
  const int n = 4000;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    fs::remove(cell_file());
    SlowReader reader(cell_file(), kPastTheProgressStart, 10ms);
    TmuxPane pane(program_line(), folder_.string(), 70, 10);
    ASSERT_TRUE(start_long_run(pane, n)) << pane.screen();
    pane.press(key);
    const int status = pane.wait_for_exit(kDeadline);
    // Windows ends a program on Ctrl-C with its own status; Wine's is 0.
    if (!target.windows) {
      EXPECT_EQ(status, 128 + (key == "C-c" ? SIGINT : SIGQUIT));
    }
    EXPECT_NE(status, -1);
    const std::uintmax_t got = reader.finish();
    const std::string screen = pane.screen();
    EXPECT_EQ(screen.find("Writing"), std::string::npos) << screen;
    EXPECT_EQ(rows_told(screen, n), long(got / (grid_bytes(n) / n))) << got << " bytes were read";
    EXPECT_NE(screen.find("Your choose:"), std::string::npos) << screen;
  }
}

// Ctrl-C during a long run whose standard error is a file: the rows told
// are a line of text there, ending as the platform's lines do (CR LF on
// Windows), and count the whole rows that reached the grid's FIFO.
TEST_F(CellgridScreenTest, CtrlCTellsTheRowsIntoAFile) {
  const int n = 2000;
  SlowReader reader(cell_file(), kPastTheProgressStart, 10ms);
  TmuxPane pane(program_line() + " 2>err.txt", folder_.string(), 80, 12);
  ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
  pane.type(std::to_string(n) + " 2");
  pane.press("Enter");
  ASSERT_TRUE(wait_until([&] { return reader.bytes_read() > 0; }, kDeadline))
      << "nothing was read; where the program was:\n"
      << where_is(pane.pid());
  pane.press("C-c");
  EXPECT_NE(pane.wait_for_exit(kDeadline), -1) << pane.screen();
  const std::uintmax_t got = reader.finish();
  EXPECT_EQ(read_file(folder_ / "err.txt"),
            text("cellgrid: Cell.txt holds " + std::to_string(got / (grid_bytes(n) / n)) + " of " +
                 std::to_string(n) + " rows\n"));
}

// Ctrl-C during -o - into a pipe whose reader is slow: the reader gets whole
// rows, and the rows told are those it got, though the write under way when
// the key came waited for it. The reader ignores Ctrl-C, so that it reads on.
TEST_F(CellgridScreenTest, CtrlCIntoASlowPipeTellsTheRowsItsReaderGot) {
  const int n = 3001;
  const std::string reader =
      "python3 -c 'import signal, sys, time\n"
      "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
      "out = open(\"out.bin\", \"wb\")\n"
      "while True:\n"
      "    time.sleep(0.02)\n"
      "    chunk = sys.stdin.buffer.read1(65536)\n"
      "    if not chunk: break\n"
      "    out.write(chunk); out.flush()\n'";
  TmuxPane pane(
      shell_words(command(target.program, {"-o", "-", std::to_string(n), "2"})) + "| " + reader,
      folder_.string(), 100, 12);
  const auto read_some = [&] {
    std::error_code error;
    return fs::file_size(folder_ / "out.bin", error) > 300000 && !error;
  };
  ASSERT_TRUE(wait_until(read_some, kDeadline)) << "nothing was read; where the program was:\n"
                                                << where_is(pane.pid());
  pane.press("C-c");
  // Read while the reader reads on: the shell's end of the pipeline clears
  // the pane.
  ASSERT_TRUE(pane.wait_for(" rows", kDeadline)) << pane.screen();
  std::string joined = pane.screen();
  EXPECT_NE(pane.wait_for_exit(kDeadline), -1) << pane.screen();
  const std::uintmax_t got = fs::file_size(folder_ / "out.bin");
  const std::uintmax_t line = grid_bytes(n) / n;
  EXPECT_EQ(got % line, 0u) << got << " bytes: the reader's last row is cut";
  joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
  EXPECT_NE(joined.find("cellgrid: standard output holds " + std::to_string(got / line) + " of " +
                        std::to_string(n) + " rows"),
            std::string::npos)
      << got << " bytes were read\n"
      << joined;
  EXPECT_LT(got, grid_bytes(n)) << "the run was not cut short";
}

// Ctrl-C while a regular file is written: the file is cut to the rows told.
// Such a run lasts less than the second before its progress line shows, and
// may even end before the key reaches it: then another is started.
TEST_F(CellgridScreenTest, CtrlCWhileAFileIsWrittenLeavesTheRowsItTells) {
  const int n = 20000;
  if (fs::space(folder_).available < 2 * grid_bytes(n))
    GTEST_SKIP() << "needs 800 MB of free disk for a grid big enough to catch";
  const std::uintmax_t line = grid_bytes(n) / n;
  for (int tries = 1;; ++tries) {
    fs::remove(cell_file());
    TmuxPane pane(program_line(), folder_.string(), 70, 10);
    ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
    pane.type(std::to_string(n) + " 2");
    pane.press("Enter");
    const auto written = [&] {
      std::error_code error;
      const std::uintmax_t size = fs::file_size(cell_file(), error);
      return !error && size > 0;
    };
    ASSERT_TRUE(wait_until(written, kDeadline)) << "nothing was written; where the program was:\n"
                                                << where_is(pane.pid());
    pane.press("C-c");
    const int status = pane.wait_for_exit(10s);
    const std::string screen = pane.screen();
    if (status == -1 && screen.find(kAnyPause) != std::string::npos) {
      ASSERT_LT(tries, 10) << "each of " << tries << " runs ended before Ctrl-C came";
      continue;
    }
    if (!target.windows) {
      EXPECT_EQ(status, 128 + SIGINT) << screen;
    }
    const std::uintmax_t size = fs::file_size(cell_file());
    EXPECT_EQ(size % line, 0u) << size << " bytes: a part of a line is left";
    EXPECT_EQ(rows_told(screen, n), long(size / line)) << screen;
    return;
  }
}

TEST_F(CellgridScreenTest, PauseComesAfterTheClosingMessageAndWaits) {
  TmuxPane pane(program_line(), folder_.string(), 80, 24);
  ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
  pane.type("3 2");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for(kAnyPause, kDeadline)) << pane.screen();
  EXPECT_NE(pane.screen().find("Open the file Cell\nPress any key"), std::string::npos)
      << pane.screen();
  EXPECT_TRUE(pause_waits(pane)) << pane.screen();
  pane.type("x");
  EXPECT_EQ(pane.wait_for_exit(kDeadline), 0) << pane.screen();
  EXPECT_EQ(read_file(cell_file()), text(switching_grid(3, target_draws(9))));
}

TEST_F(CellgridScreenTest, ErrorsPauseToo) {
  struct Case {
    const char* name;
    const char* input;
    const char* message;
    std::function<void(const fs::path& cell_file)> setup;
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"a bad count", "-1", "cellgrid: the count of cells is negative", nothing},
      {"a grid too large", "3000000 1", "cellgrid: Cell.txt: the grid needs", nothing},
      {"a failed write", "3 1", "cellgrid: Cell.txt: No space left on device",
       [](const fs::path& cell_file) { fs::create_symlink("/dev/full", cell_file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cell_file());
    c.setup(cell_file());
    TmuxPane pane(program_line(), folder_.string(), 100, 24);
    ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
    pane.type(c.input);
    pane.press("Enter");
    ASSERT_TRUE(pane.wait_for(kAnyPause, kDeadline)) << pane.screen();
    EXPECT_NE(pane.screen().find(c.message), std::string::npos) << pane.screen();
    EXPECT_TRUE(pause_waits(pane)) << pane.screen();
    pane.type("x");
    EXPECT_EQ(pane.wait_for_exit(kDeadline), 1) << pane.screen();
  }
}

// Ctrl-C at the pause ends the run, and the terminal is as it was. A shell
// in the pane notes the terminal's settings before and after (its trap is a
// handler, so the program starts with Ctrl-C at its default).
TEST_F(CellgridScreenTest, CtrlCAtThePause) {
  TmuxPane pane(
      "stty -g > before; trap : INT; " + program_line() + "; echo $? > status; stty -g > after",
      folder_.string(), 80, 24);
  ASSERT_TRUE(wait_for_prompt(pane)) << pane.screen();
  pane.type("3 1");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for(kAnyPause, kDeadline)) << pane.screen();
  // The prompt shows once Ctrl-C is the pause's to take.
  pane.press("C-c");
  EXPECT_NE(pane.wait_for_exit(kDeadline), -1) << pane.screen();
  const std::optional<std::string> status = read_file(folder_ / "status");
  ASSERT_TRUE(status) << pane.screen();
  // SIGINT on POSIX; the command processor's pause just ends on Windows.
  EXPECT_EQ(*status, target.windows ? "0\n" : "130\n");
  // The program puts the terminal back before it ends. Under Wine the
  // terminal is not the program's: Wine's console, a process of its own that
  // the same Ctrl-C reaches, sets it and puts it back, and at times under
  // load leaves it as it set it (once in three runs of the Windows leg). The
  // .exe itself has no call that changes a terminal.
  if (!target.windows) {
    EXPECT_EQ(read_file(folder_ / "after"), read_file(folder_ / "before"));
  }
}

// At a terminal, with standard output elsewhere, nobody would see the prompt:
// the run ends without waiting for a key.
TEST_F(CellgridScreenTest, NoPauseWhereThePromptCannotBeSeen) {
  struct Case {
    const char* redirection;
    int status;
  };
  const Case cases[] = {{"> out.txt", 0}, {">/dev/full", 1}, {">&-", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    fs::remove(cell_file());
    TmuxPane pane(program_line() + c.redirection, folder_.string(), 80, 24);
    // A program that cannot write its prompt ends before it reads.
    ASSERT_TRUE(wait_for_keys_taken(pane));
    pane.type("3 1");
    pane.press("Enter");
    EXPECT_EQ(pane.wait_for_exit(kDeadline), c.status) << pane.screen();
  }
}

// From a script a long run shows the progress line at a terminal too, below
// the shell's line, and leaves a screen that holds nothing of it; --quiet
// (-q) keeps it from showing at all.
TEST_F(CellgridScreenTest, ScriptRunShowsProgressUnlessQuiet) {
  for (const char* quiet : {"", "--quiet ", "-q "}) {
    SCOPED_TRACE(*quiet ? quiet : "no --quiet");
    fs::remove(cell_file());
    SlowReader reader(cell_file(), kPastTheProgressStart, 30ms);
    // The shell stays after the run, so that its screen stays to be read.
    TmuxPane pane(program_line() + quiet + "'3000' '2'; echo \"ended $?\"; exec sleep 600",
                  folder_.string(), 100, 12);
    if (*quiet) {
      // The reader starts past the progress line's start: none shows.
      ASSERT_TRUE(wait_until([&] { return reader.bytes_read() > 0; }, kDeadline))
          << "the run never wrote; the screen:\n"
          << pane.screen();
      const std::string during = pane.screen();
      EXPECT_EQ(during.find("Writing"), std::string::npos) << during;
    } else {
      EXPECT_TRUE(pane.wait_for("Writing Cell.txt", kDeadline)) << pane.screen();
    }
    expect_it_ends_leaving_nothing(pane, reader, 3000);
  }
}

// A name of wide characters, each two columns: the progress line is cut to
// the pane's width in columns, so that it never wraps onto a row of its
// own, and the screen afterwards holds nothing of it.
TEST_F(CellgridScreenTest, ProgressLineOfWideCharactersStaysWithinTheWidth) {
  const std::string name = "日本日本日本日本.txt";  // 20 columns, 28 bytes
  SlowReader reader(folder_ / name, kPastTheProgressStart, 30ms);
  TmuxPane pane(program_line() + "-o '" + name + "' 3000 2; echo \"ended $?\"; exec sleep 600",
                folder_.string(), 30, 12);
  ASSERT_TRUE(pane.wait_for("Writing ", kDeadline)) << pane.screen();
  const std::string during = pane.screen();
  std::istringstream rows(during);
  int rows_of_the_line = 0;
  for (std::string row; std::getline(rows, row);)
    if (row.find("Writing") != std::string::npos || row.find('%') != std::string::npos ||
        row.find("rows") != std::string::npos)
      ++rows_of_the_line;
  EXPECT_EQ(rows_of_the_line, 1) << during;
  expect_it_ends_leaving_nothing(pane, reader, 3000);
}

TEST_F(CellgridScreenTest, OptionsDoNotPause) {
  for (const OptionCase& c : option_cases()) {
    SCOPED_TRACE(c.args[0]);
    TmuxPane pane(program_line() + shell_words(c.args), folder_.string(), 100, 40);
    EXPECT_EQ(pane.wait_for_exit(kDeadline), c.status) << pane.screen();
    EXPECT_EQ(pane.screen().find(kAnyPause), std::string::npos) << pane.screen();
  }
  EXPECT_FALSE(fs::exists(cell_file()));
}

}  // namespace
