// Going on from what a grid file holds (--resume), and rows written in their
// place in a file that other runs write at once (--in-place): whatever an
// end left, the file then holds what one whole run writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "disk_runs.h"
#include "e2e.h"

namespace {

// A length past any file's: a run caught as soon as its file is there.
constexpr std::uintmax_t kAnyLength = std::numeric_limits<std::uintmax_t>::max();

class ResumeTest : public CellgridTest {
 protected:
  // The file that args write in a run of their own, whole: the bytes a run
  // gone on with must end with.
  std::string whole_run(const std::vector<std::string>& args) {
    const fs::path whole = folder_ / "whole";
    fs::create_directories(whole);
    fs::remove(whole / "Cell.txt");
    const RunResult made = run_with(whole, args);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return read_file(whole / "Cell.txt").value_or("");
  }
  RunResult resumed(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "--resume");
    return run_with(folder_, args, input);
  }
};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// However a run ended (a signal, or SIGKILL, which leaves whatever its
// workers wrote, holes and all), the same command with --resume makes the
// file of one whole run: of the grid, of the zero grid, or of a slice.
TEST_F(ResumeTest, GoesOnAfterAnyEnd) {
  const int n = 10000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs " << 3 * grid_bytes(n) << " bytes of free disk";
  struct Case {
    int signal;
    std::vector<std::string> args;
    std::uintmax_t bytes;  // of the whole run's file
  };
  const std::uintmax_t line = grid_bytes(n) / n;
  const std::vector<Case> cases = {
      {SIGTERM, {"--seed", "5", "10000", "2"}, grid_bytes(n)},
      {SIGINT, {"10000", "1"}, grid_bytes(n)},
      {SIGKILL, {"--seed", "5", "10000", "2"}, grid_bytes(n)},
      {SIGKILL, {"10000", "1"}, grid_bytes(n)},
      {SIGKILL, {"--seed", "5", "--rows", "3000:", "10000", "2"}, 7000 * line},
      {SIGTERM, {"--rows", "-4000:-1000", "10000", "2"}, 3000 * line},
  };
  for (const Case& c : cases) {
    // Windows has no signals: a process killed stands for its ends.
    if (target.windows && c.signal != SIGKILL) continue;
    SCOPED_TRACE(shell_words(c.args) + "ended by signal " + std::to_string(c.signal));
    const std::string whole = whole_run(c.args);
    const std::unique_ptr<PipedRun> run =
        run_caught_writing(command(target.program, c.args), folder_, {}, cell_file(), c.bytes);
    ASSERT_TRUE(run) << "the run was not caught";
    kill(run->pid(), c.signal);
    const RunResult cut = finish(*run);
    EXPECT_EQ(cut.term_signal, c.signal) << cut.err;
    const RunResult rest = resumed(c.args);
    EXPECT_EQ(rest.exit_code, 0) << rest.err;
    EXPECT_EQ(rest.err, "");
    EXPECT_TRUE(read_file(cell_file()) == whole) << "not the whole run's bytes";
  }
}

// An end tells, after the rows the file holds, the command that goes on
// from there: the same one with --resume, its words quoted as the shell
// takes them back, whatever the file's name holds. A failed write tells it
// too. Run as it stands, it makes the whole run's file.
TEST_F(ResumeTest, EndTellsTheCommandThatGoesOn) {
  if (target.windows) GTEST_SKIP() << "Windows has no signals or file size limit";
  const int n = 10000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs " << 3 * grid_bytes(n) << " bytes of free disk";
  const std::string name = "it's a $grid \\ \"of\" 'mine'.txt";
  const std::vector<std::string> args = {"--seed", "5", "-o", name, "10000", "2"};
  const std::string whole = whole_run({"--seed", "5", "10000", "2"});
  const std::string pattern = std::regex_replace(name, std::regex(R"([.$\\()])"), "\\$&");
  for (const bool signal : {true, false}) {
    SCOPED_TRACE(signal ? "ended by SIGTERM" : "a write past the file size limit");
    fs::remove(folder_ / name);
    const std::unique_ptr<PipedRun> run = run_caught_writing(command(target.program, args), folder_,
                                                             {}, folder_ / name, grid_bytes(n));
    ASSERT_TRUE(run) << "the run was not caught";
    if (signal) {
      kill(run->pid(), SIGTERM);
    } else {
      const rlim_t limit = rlim_t(fs::file_size(folder_ / name) + 1000);
      const struct rlimit lowered = {limit, limit};
      ASSERT_EQ(prlimit(run->pid(), RLIMIT_FSIZE, &lowered, nullptr), 0) << std::strerror(errno);
    }
    RunResult cut = finish(*run);
    if (!signal) {
      const std::string reason = "cellgrid: " + name + ": File too large\n";
      ASSERT_EQ(cut.err.rfind(reason, 0), 0u) << cut.err;
      cut.err.erase(0, reason.size());
    }
    EXPECT_EQ(cut.term_signal, signal ? SIGTERM : 0);
    const std::optional<Told> told = told_at_the_end(cut.err, pattern, n);
    ASSERT_TRUE(told) << cut.err;
    ASSERT_FALSE(told->go_on.empty()) << cut.err;
    const RunResult rest =
        run_piped({"sh", "-c", as_the_target_runs(told->go_on)}, folder_.string(), {});
    EXPECT_EQ(rest.exit_code, 0) << told->go_on << "\n" << rest.err;
    EXPECT_TRUE(read_file(folder_ / name) == whole) << "not the whole run's bytes";
  }
}

// What the file holds before the run gone on with: the file of one whole run
// after it, whatever was there of the same grid, and what followed it cut.
TEST_F(ResumeTest, KeepsTheRightRowsAndWritesTheRest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The file before, from the whole run's bytes.
    std::function<std::optional<std::string>(const std::string& whole, std::size_t line)> before;
  };
  using Whole = const std::string&;
  const std::vector<std::string> grid = {"--seed", "5", "300", "2"};
  const std::vector<Case> cases = {
      {"no file", grid, [](Whole, std::size_t) { return std::nullopt; }},
      {"an empty file", grid, [](Whole, std::size_t) { return ""; }},
      {"rows and a row cut short", grid,
       [](Whole whole, std::size_t line) { return whole.substr(0, 40 * line + line / 2); }},
      {"a first row cut short", grid,
       [](Whole whole, std::size_t line) { return whole.substr(0, line / 3); }},
      {"other bytes after the right rows", grid,
       [](Whole whole, std::size_t line) { return whole.substr(0, 100 * line) + "xyz\n"; }},
      {"other bytes after the whole grid", grid,
       [](Whole whole, std::size_t line) { return whole + std::string(line, '7'); }},
      {"a hole in mid-row", grid,
       [](Whole whole, std::size_t line) {
         std::string file = whole;
         file.replace(120 * line + 5, 5 * line, 5 * line, '\0');
         return file;
       }},
      {"a hole at the start", grid,
       [](Whole whole, std::size_t line) {
         std::string file = whole;
         file.replace(0, 2 * line, 2 * line, '\0');
         return file;
       }},
      {"another seed's rows after the first", grid,
       [](Whole whole, std::size_t line) {
         std::string file = whole;
         for (std::size_t at = 3 * line; at < file.size(); ++at)
           if (file[at] != '\n' && file[at] != '\r') file[at] = file[at] == '0' ? '1' : '0';
         return file;
       }},
      {"the zero grid cut short",
       {"300", "1"},
       [](Whole whole, std::size_t line) { return whole.substr(0, 7 * line); }},
      {"a slice cut short",
       {"--seed", "5", "--rows", "100:250", "300", "2"},
       [](Whole whole, std::size_t line) { return whole.substr(0, 50 * line + 1); }},
  };
  const std::size_t line = std::size_t(grid_bytes(300) / 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = whole_run(c.args);
    fs::remove(cell_file());
    if (const std::optional<std::string> before = c.before(whole, line))
      write_file(cell_file(), *before);
    const RunResult result = resumed(c.args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(read_file(cell_file()) == whole) << "not the whole run's bytes";
  }
}

// A whole file is left as it is: nothing is written, the status is 0.
TEST_F(ResumeTest, WholeFileIsLeftAsItIs) {
  const std::vector<std::string> args = {"--seed", "9", "2000", "2"};
  ASSERT_EQ(run_with(folder_, args).exit_code, 0);
  struct stat before, after;
  ASSERT_EQ(stat(cell_file().c_str(), &before), 0);
  // A time well before now, which a write would change.
  fs::last_write_time(cell_file(), fs::last_write_time(cell_file()) - std::chrono::hours(1));
  ASSERT_EQ(stat(cell_file().c_str(), &before), 0);
  const RunResult result = resumed(args);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ASSERT_EQ(stat(cell_file().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "the file was written";
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(std::uintmax_t(after.st_size), grid_bytes(2000));
}

// A file whose first row is not this grid's holds another grid (another
// count, choice or seed): refused, and kept as it is.
TEST_F(ResumeTest, AnotherGridIsRefusedAndKept) {
  struct Case {
    std::vector<std::string> made, resumed;
    const char* row;
  };
  const std::vector<Case> cases = {
      {{"--seed", "5", "300", "2"}, {"--seed", "6", "300", "2"}, "0"},
      {{"--seed", "5", "300", "2"}, {"--seed", "5", "301", "2"}, "0"},
      {{"--seed", "5", "300", "2"}, {"--seed", "5", "300", "1"}, "0"},
      {{"300", "1"}, {"301", "1"}, "0"},
      {{"300", "1"}, {"299", "1"}, "0"},
      {{"--rows", "100:", "300", "2"}, {"--rows", "101:", "300", "2"}, "101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shell_words(c.made) + "gone on as " + shell_words(c.resumed));
    fs::remove(cell_file());
    ASSERT_EQ(run_with(folder_, c.made).exit_code, 0);
    const std::optional<std::string> made = read_file(cell_file());
    const RunResult result = resumed(c.resumed);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, text(std::string("cellgrid: Cell.txt: another grid is there (its row ") +
                               c.row + " is not this one's); it is kept as it is\n"));
    EXPECT_TRUE(read_file(cell_file()) == made) << "the file was changed";
  }
}

// The dialogue goes on too: its replies, then the rest of the grid.
TEST_F(ResumeTest, DialogueGoesOn) {
  const std::string whole = whole_run({"--seed", "3", "500", "2"});
  write_file(cell_file(), whole.substr(0, whole.size() / 3));
  const RunResult result = run_with(folder_, {"--resume", "--seed", "3"}, "500\n2\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, text(kAsked + kClosing));
  EXPECT_TRUE(read_file(cell_file()) == whole);
}

// What cannot be read back or written at a place is refused before anything
// is written.
TEST_F(ResumeTest, StandardOutputAndStreamsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--resume", "-o", "-", "30", "2"},
       2,
       "cellgrid: --resume needs a file to go on in, and standard output cannot be read back" +
           kTryHelp},
      {{"--in-place", "--rows", "3:", "-o", "-", "30", "2"},
       2,
       "cellgrid: --in-place needs a file to write the rows in, and standard output has no "
       "places" +
           kTryHelp},
      {{"--picture", "--resume"},
       2,
       "cellgrid: --picture takes no --resume and no --in-place" + kTryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shell_words(c.args));
    const RunResult result = run_with(folder_, c.args);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(result.out, "");
  }
}

// Uneven parts, written at once by GNU parallel into one file, make the
// file of one whole run, with no join.
TEST_F(ResumeTest, PartsInPlaceMakeOneWholeFile) {
  const std::string whole = whole_run({"--seed", "4", "3000", "2"});
  const std::string program = shell_words(command(target.program));
  const RunResult parts = run_piped(
      {"parallel", "-j", "4", program + "--in-place --seed 4 --rows {} -o Cell.txt 3000 2",
       ":::", "1700:1701", "0:100", "1701:3000", "100:1700"},
      folder_.string(), {});
  ASSERT_EQ(parts.exit_code, 0) << parts.err;
  EXPECT_TRUE(read_file(cell_file()) == whole) << "not the whole run's bytes";
}

// Rows written in place keep every other byte of the file, of another grid
// too, and its length where it is longer than the grid.
TEST_F(ResumeTest, InPlaceKeepsEveryOtherByte) {
  const std::string mine = whole_run({"--seed", "4", "300", "2"});
  const std::string other = whole_run({"--seed", "8", "300", "2"}) + "and more\n";
  const std::size_t line = std::size_t(grid_bytes(300) / 300);
  write_file(cell_file(), other);
  const RunResult result =
      run_with(folder_, {"--in-place", "--seed", "4", "--rows", "100:200", "300", "2"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string expected =
      other.substr(0, 100 * line) + mine.substr(100 * line, 100 * line) + other.substr(200 * line);
  EXPECT_TRUE(read_file(cell_file()) == expected);
}

// Of two runs at once whose rows overlap, the second is refused and changes
// nothing; one of other rows goes on beside the first, as does nothing that
// writes the whole file.
TEST_F(ResumeTest, OverlappingPartsAtOnceAreRefused) {
  const int n = 10000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs " << 3 * grid_bytes(n) << " bytes of free disk";
  const std::vector<std::string> grid = {"--seed", "2", "-o", "Cell.txt", "10000", "2"};
  const std::string whole = whole_run({"--seed", "2", "10000", "2"});
  // A file written in place has its whole length at once: the run is caught
  // as soon as the file is there.
  const std::unique_ptr<PipedRun> first =
      run_caught_writing(command(target.program, with({"--in-place", "--rows", "0:4000"}, grid)),
                         folder_, {}, cell_file(), kAnyLength);
  ASSERT_TRUE(first) << "the first run was not caught";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Windows tells a run in place from a reader no better than from any
  // other program that has the file open.
  const std::string kWholeWriterRefused =
      target.windows ? "cellgrid: Cell.txt: another program has it open\n"
                     : "cellgrid: Cell.txt: another program is writing it\n";
  const std::vector<Case> refused = {
      {with({"--in-place", "--rows", "3999:5000"}, grid),
       "cellgrid: Cell.txt: another program is writing some of rows 3999:5000 of it\n"},
      {with({"--resume", "--in-place", "--rows", ":"}, grid),
       "cellgrid: Cell.txt: another program is writing some of rows 0:10000 of it\n"},
      {grid, kWholeWriterRefused},
      {with({"--resume"}, grid), kWholeWriterRefused},
  };
  const std::uintmax_t size = fs::file_size(cell_file());
  for (const Case& c : refused) {
    SCOPED_TRACE(shell_words(c.args));
    const RunResult result = run_with(folder_, c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(fs::file_size(cell_file()), size);
  }
  const RunResult beside = run_with(folder_, with({"--in-place", "--rows", "4000:"}, grid));
  EXPECT_EQ(beside.exit_code, 0) << beside.err;
  const RunResult rest = finish(*first);
  EXPECT_EQ(rest.exit_code, 0) << rest.err;
  EXPECT_TRUE(read_file(cell_file()) == whole) << "not the whole run's bytes";
}

// A part cut short, run again as it was, gives the right bytes; and the
// whole file, damaged anywhere, is mended in place by --resume, which
// rewrites only what is not right.
TEST_F(ResumeTest, InPlaceGoesOnAndMends) {
  const int n = 10000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs " << 3 * grid_bytes(n) << " bytes of free disk";
  const std::uintmax_t line = grid_bytes(n) / n;
  const std::vector<std::string> grid = {"--seed", "2", "10000", "2"};
  const std::string whole = whole_run(grid);
  const std::unique_ptr<PipedRun> cut_short =
      run_caught_writing(command(target.program, with({"--in-place", "--rows", "2000:"}, grid)),
                         folder_, {}, cell_file(), kAnyLength);
  ASSERT_TRUE(cut_short) << "the run was not caught";
  kill(cut_short->pid(), SIGKILL);
  finish(*cut_short);
  for (const char* rows : {"2000:", ":2000"}) {
    const RunResult part = run_with(folder_, with({"--in-place", "--rows", rows}, grid));
    EXPECT_EQ(part.exit_code, 0) << part.err;
  }
  ASSERT_TRUE(read_file(cell_file()) == whole) << "not the whole run's bytes";

  std::string damaged = whole;
  damaged[5] = damaged[5] == '0' ? '1' : '0';                  // in the first row
  damaged.replace(3000 * line + 7, 2 * line, 2 * line, '\0');  // a hole
  damaged[7777 * line] = 'x';
  damaged.resize(whole.size() - line / 2);  // cut short
  write_file(cell_file(), damaged);
  const RunResult mended = run_with(folder_, with({"--resume", "--in-place", "--rows", ":"}, grid));
  EXPECT_EQ(mended.exit_code, 0) << mended.err;
  EXPECT_TRUE(read_file(cell_file()) == whole) << "not mended";
}

}  // namespace
