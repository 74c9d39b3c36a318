// The program on pipes and files: the dialogue, Cell.txt byte for byte, bad
// replies, failed reads and writes, and the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace {

// kCountRange is appended with no separator, so it has to hold everything that follows the reason,
// up to the end of the message: the table compares standard error whole, not by its beginning.
const std::string kNotACount =
    std::string("cellgrid: the count of cells is not a whole number") + kCountRange;

// A run with its replies, what it should say and what it should leave.
struct Dialogue {
  // Shown by SCOPED_TRACE when a check fails, as all the cases run within one test.
  const char* name;
  // A std::string and not a char pointer, since one case holds a NUL: it passes the length 5 for
  // the bytes 5, NUL, LF, 1, LF, where a plain literal would end after the first.
  std::string input;
  std::string out;
  std::string err;
  int status;
  // An empty string is not the same as nullopt: a count of 0 succeeds and must empty the earlier
  // file, while a refused run must not touch it.
  std::optional<std::string> cell;  // nullopt: the earlier Cell.txt is left as it was
};

// The expected output shows how far a run gets. A refused count ends it after kCountPrompt, with
// the reason on standard error. An incorrect choice is told on standard output, with kClosing
// still to follow and standard error empty; both exit with 1. The count's upper edge is tried from
// both sides: 2147483648 is refused, and 2147483647 is taken but paired with choice 7, so that no
// grid of that size is written.
std::vector<Dialogue> dialogues() {
  const std::string& asked = kAsked;
  return {
      {"zero grid", "3\n1\n", asked + kClosing, "", 0, zero_grid(3)},
      {"both replies on one line", "3 1\n", asked + kClosing, "", 0, zero_grid(3)},
      {"count of one", "1\n1\n", asked + kClosing, "", 0, zero_grid(1)},
      {"count 0, zero mode", "0\n1\n", asked + kClosing, "", 0, ""},
      {"count 0, switching mode", "0\n2\n", asked + kClosing, "", 0, ""},
      {"choice 7", "3\n7\n", asked + kIncorrect + kClosing, "", 1, std::nullopt},
      {"choice 0", "3\n0\n", asked + kIncorrect + kClosing, "", 1, std::nullopt},
      {"choice -1", "3\n-1\n", asked + kIncorrect + kClosing, "", 1, std::nullopt},
      {"choice out of range", "3\n99999999999\n", asked + kIncorrect + kClosing, "", 1,
       std::nullopt},
      {"choice is a word", "3\nyes\n", asked + kIncorrect + kClosing, "", 1, std::nullopt},
      {"input ends before the choice", "3\n", asked + kIncorrect + kClosing, "", 1, std::nullopt},
      {"largest count, incorrect choice", "2147483647\n7\n", asked + kIncorrect + kClosing, "", 1,
       std::nullopt},
      {"count is negative", "-5\n1\n", kCountPrompt,
       std::string("cellgrid: the count of cells is negative") + kCountRange, 1, std::nullopt},
      {"count below the range", "-99999999999\n1\n", kCountPrompt,
       std::string("cellgrid: the count of cells is negative") + kCountRange, 1, std::nullopt},
      {"count above the range", "2147483648\n1\n", kCountPrompt,
       std::string("cellgrid: the count of cells is too large") + kCountRange, 1, std::nullopt},
      {"count is a word", "ten\n1\n", kCountPrompt,
       std::string("cellgrid: the count of cells is not a whole number") + kCountRange, 1,
       std::nullopt},
      {"no count", "", kCountPrompt,
       std::string("cellgrid: no count of cells: input ended") + kCountRange, 1, std::nullopt},
      {"blank count", " \n\n", kCountPrompt,
       std::string("cellgrid: no count of cells: input ended") + kCountRange, 1, std::nullopt},
      // A count is a whole word: nothing may be glued to its digits.
      {"count with letters", "5abc\n1\n", kCountPrompt, kNotACount, 1, std::nullopt},
      {"count in exponent form", "1e3\n1\n", kCountPrompt, kNotACount, 1, std::nullopt},
      {"count in hexadecimal", "0x10\n1\n", kCountPrompt, kNotACount, 1, std::nullopt},
      {"count with a fraction", "5.0\n1\n", kCountPrompt, kNotACount, 1, std::nullopt},
      {"count with a comma", "1,000\n1\n", kCountPrompt, kNotACount, 1, std::nullopt},
      {"count with a NUL byte", std::string("5\0\n1\n", 5), kCountPrompt, kNotACount, 1,
       std::nullopt},
      {"negative count with letters", "-5x\n1\n", kCountPrompt, kNotACount, 1, std::nullopt},
      {"count with a plus sign", "+3\n1\n", asked + kClosing, "", 0, zero_grid(3)},
      // -0 is the whole number 0, in range; only a count below 0 is negative.
      {"count minus zero", "-0\n2\n", asked + kClosing, "", 0, ""},
      {"count minus zero, zero padded", "-00 1\n", asked + kClosing, "", 0, ""},
      {"count with a leading zero", "03 1\n", asked + kClosing, "", 0, zero_grid(3)},
      {"blank lines and CR LF", "\n\r\n3\r\n1\r\n", asked + kClosing, "", 0, zero_grid(3)},
      {"count ends the input", "3", asked + kIncorrect + kClosing, "", 1, std::nullopt},
      // The choice is the number at the start of its word.
      {"choice with letters", "3\n1abc\n", asked + kClosing, "", 0, zero_grid(3)},
      {"choice with a fraction", "3 1.5\n", asked + kClosing, "", 0, zero_grid(3)},
      {"words after the choice", "3 1 and more\n", asked + kClosing, "", 0, zero_grid(3)},
  };
}

TEST_F(CellgridTest, Dialogues) {
  for (const Dialogue& dialogue : dialogues()) {
    SCOPED_TRACE(dialogue.name);
    // Written anew for each case, since the case before may have replaced it; without it a nullopt
    // case would compare against another case's grid.
    write_file(cell_file(), kEarlier);
    const RunResult result = run(dialogue.input);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, text(dialogue.out));
    EXPECT_EQ(result.err, text(dialogue.err));
    EXPECT_EQ(result.exit_code, dialogue.status);
    // The optional is tested for having a value, not for being non-empty, so the count 0 cases
    // expect an empty file here. kEarlier is compared without text() because the test wrote those
    // bytes itself and they must come back unchanged.
    EXPECT_EQ(read_file(cell_file()), dialogue.cell ? text(*dialogue.cell) : kEarlier);
  }
}

// An incorrect choice keeps an old grid (the table above), and creates an
// absent one empty, as every run that got this far always has.
TEST_F(CellgridTest, IncorrectChoiceCreatesAnAbsentGridEmpty) {
  const RunResult result = run("3\n7\n");
  EXPECT_EQ(result.out, text(kAsked + kIncorrect + kClosing));
  EXPECT_EQ(result.exit_code, 1);
  // read_file gives an optional, and one without a value never equals "", so this asks for a file
  // that is there and empty.
  EXPECT_EQ(read_file(cell_file()), "");
}

// The count is refused before Cell.txt is created, unlike an incorrect choice, which leaves an
// empty file where there was none.
TEST_F(CellgridTest, BadCountCreatesNoFile) {
  const RunResult result = run("abc\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(fs::exists(cell_file()));
}

TEST_F(CellgridTest, SwitchingGridFollowsThePlatformDraws) {
  // 1500 lines are two blocks of text (2.25 MB against 2 MiB): the workers
  // draw them.
  for (int n : {1, 2, 5, 40, 1500}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const RunResult result = run(std::to_string(n) + "\n2\n");
    EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt + kClosing));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    // One draw for each of the n * n cells, 2250000 for n = 1500; the digit that ends each line
    // repeats the cell before it and takes no draw. The comparison sits inside EXPECT_TRUE because
    // EXPECT_EQ would print both grids, megabytes of digits, on a failure.
    EXPECT_TRUE(read_file(cell_file()) == text(switching_grid(n, target_draws(size_t(n) * n))))
        << "the grid differs from the one the platform's draws make";
  }
}

// A failed write tells what the target holds after its reason, as an end by
// a signal does: of a device that takes nothing, no rows.
TEST_F(CellgridTest, FailedWritesAreReported) {
  fs::create_symlink("/dev/full", cell_file());
  for (const auto& [input, rows] : std::vector<std::pair<const char*, const char*>>{
           {"3\n1\n", "3"}, {"3\n2\n", "3"}, {"3000\n2\n", "3000"}, {"20000\n1\n", "20000"}}) {
    SCOPED_TRACE(input);
    const RunResult result = run(input);
    EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt));
    EXPECT_EQ(result.err, text(std::string("cellgrid: Cell.txt: No space left on device\n"
                                           "cellgrid: Cell.txt holds 0 of ") +
                               rows + " rows\n"));
    EXPECT_EQ(result.exit_code, 1);
  }
}

// With the replies piped, nothing ends the choice's line: a failure that
// follows it on the same stream starts a line of its own. Where the two
// streams differ, each is as it was.
TEST_F(CellgridTest, FailureAfterTheOpenPromptStartsALineOfItsOwn) {
  fs::create_symlink("/dev/full", cell_file());
  const std::string program = shell_words(command(target.program));
  struct Case {
    const char* name;
    std::string line;  // for bash -c, its standard error into its standard output
    std::string out;
    bool one_pipe_two_streams;  // which Wine's runtime cannot tell apart from two pipes
  };
  const std::vector<Case> cases = {
      {"the dialogue on standard error", program + "-o - >/dev/full",
       kAsked + "\ncellgrid: standard output: No space left on device\n"
                "cellgrid: standard output holds 0 of 3 rows\n",
       false},
      {"standard error onto standard output", program,
       kAsked +
           "\ncellgrid: Cell.txt: No space left on device\ncellgrid: Cell.txt holds 0 of 3 rows\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (target.windows && c.one_pipe_two_streams) continue;
    RunOptions options;
    options.input = "3 1\n";
    const RunResult result =
        run_piped({"bash", "-c", "exec 2>&1; " + c.line}, folder_.string(), options);
    EXPECT_EQ(result.out, text(c.out));
    EXPECT_EQ(result.exit_code, 1);
  }
}

TEST_F(CellgridTest, GridFileThatCannotBeCreated) {
  fs::create_directory(cell_file());
  // Opening a folder for writing gives a different error on each platform, so the reason differs
  // while the rest of the message does not.
  const std::string reason = target.windows ? "Permission denied" : "Is a directory";
  const RunResult result = run("3\n1\n");
  EXPECT_EQ(result.out, text(kAsked));
  EXPECT_EQ(result.err, text("cellgrid: Cell.txt: " + reason + "\n"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(fs::is_directory(cell_file()));
  // An incorrect choice leaves whatever is there alone.
  const RunResult incorrect = run("3\n7\n");
  EXPECT_EQ(incorrect.out, text(kAsked + kIncorrect + kClosing));
  // The folder still cannot be opened as a file, yet this run must not report it: the incorrect
  // choice is its only complaint.
  EXPECT_EQ(incorrect.err, "");
  EXPECT_EQ(incorrect.exit_code, 1);
  EXPECT_TRUE(fs::is_directory(cell_file()));
}

TEST_F(CellgridTest, FailedStandardOutputIsReported) {
  RunOptions options;
  // Only standard output goes to the full device, so the report can still be read from standard
  // error; result.out is not checked for that reason.
  options.out_path = "/dev/full";
  const RunResult result = run("3\n1\n", options);
  EXPECT_EQ(result.err, text("cellgrid: standard output: No space left on device\n"));
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CellgridTest, UnreadableInputIsReported) {
  struct Case {
    const char* name;
    RunOptions options;
    const char* reason;
    const char* windows_reason;  // as Wine's runtime gives it
  };
  RunOptions closed, folder;
  closed.input_closed = true;
  folder.in_path = folder_.string();
  const Case cases[] = {
      {"closed", closed, "Bad file descriptor", "Invalid argument"},
      {"a folder", folder, "Is a directory", "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(cell_file(), kEarlier);
    const RunResult result = run_piped(command(target.program), folder_.string(), c.options);
    // The prompt is out before the first read fails, and nothing follows it.
    EXPECT_EQ(result.out, text(kCountPrompt));
    const char* reason = target.windows ? c.windows_reason : c.reason;
    // A failed read must be told apart from input that ends, which the table above expects as "no
    // count of cells: input ended".
    EXPECT_EQ(result.err, text(std::string("cellgrid: standard input: ") + reason + "\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(cell_file()), kEarlier);
  }
}

TEST_F(CellgridTest, Options) {
  for (const OptionCase& c : option_cases()) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    write_file(cell_file(), kEarlier);
    RunOptions options;
    // Replies that would draw a grid: if an option were ignored and the dialogue ran, Cell.txt
    // would be replaced and the last check of the loop would fail.
    options.input = "3 1\n";
    const RunResult result = run_piped(command(target.program, c.args), folder_.string(), options);
    EXPECT_EQ(result.exit_code, c.status);
    // Only the beginning is compared, so a case may give just the first part of a long output. An
    // output shorter than c.out still fails, as substr then returns all there is.
    EXPECT_EQ(result.out.substr(0, text(c.out).size()), text(c.out));
    // An empty c.out matches any output in the check above, so exit status 2 needs this one to
    // show that standard output stayed empty.
    if (c.status == 2) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(read_file(cell_file()), kEarlier);
  }
  const RunResult help = run_piped(command(target.program, {"--help"}), folder_.string(), {});
  // The manual is where the platform keeps it: a text file beside the .exe.
  const char* manual =
      target.windows ? "See cellgrid.txt, beside cellgrid.exe," : "See cellgrid(1)";
  for (const char* topic : {"standard input", "Cell.txt", "Exit status", "--version", manual})
    EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
}

// Nobody can press a key on a pipe, so the run ends without waiting for one.
TEST_F(CellgridTest, NoPauseWhenInputIsNotATerminal) {
  RunOptions options;
  // With the input at its end, a wait for a key would return at once and go unnoticed. Held open,
  // the pipe makes such a wait last until the timeout, where timed_out shows it.
  options.keep_input_open = true;
  options.timeout = 30s;
  const RunResult result = run("2 1\n", options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt + kClosing));
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(CellgridTest, NoProgressWhenStandardErrorIsNotATerminal) {
  SlowReader reader(cell_file(), kPastTheProgressStart);
  const RunResult result = run("2000 2\n");
  EXPECT_EQ(reader.finish(), grid_bytes(2000));
  EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt + kClosing));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

// From the moment the grid file is opened until it is closed the program
// takes no memory, nor while a picture's file of its own is open: every
// buffer and thread, and every word an end or a failure needs, is made
// before. A library preloaded into it counts the calls of malloc, calloc and
// realloc in between.
TEST_F(CellgridTest, GridFileIsWrittenTakingNoMemory) {
  if (target.count_malloc.empty() || target.windows || target.emulated())
    GTEST_SKIP() << "the allocations are counted in a program built for this machine";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator takes the place of the one counted";
#endif
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* file;
  };
  const Case cases[] = {
      {{"3000", "2"}, "", "Cell.txt"},
      {{"3000", "1"}, "", "Cell.txt"},
      {{"--rows", "5:900", "3000", "2"}, "", "Cell.txt"},
      {{"-o", "grid.txt", "--seed", "7", "1500", "2"}, "", "grid.txt"},
      {{}, "3000 2\n", "Cell.txt"},
      {{"-o", "grid.txt", "200", "2"}, "", "grid.txt"},
      // The grid written by the cases before, drawn whole and fitted.
      {{"--picture", "Cell.txt", "p.png"}, "", nullptr},
      {{"--picture", "--fit", "100", "Cell.txt", "p.png"}, "", nullptr},
  };
  const fs::path counted = folder_ / "allocations.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(shell_words(c.args) + c.input);
    fs::remove(counted);
    RunOptions options;
    options.input = c.input;
    options.environment = {"LD_PRELOAD=" + target.count_malloc,
                           c.file ? std::string("CM_FILE=") + c.file : "CM_TEMPORARY=1",
                           "CM_OUT=" + counted.string()};
    const RunResult result = run_piped(command(target.program, c.args), folder_.string(), options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(counted), "0\n") << "allocations while the grid file was open";
  }
}

}  // namespace
