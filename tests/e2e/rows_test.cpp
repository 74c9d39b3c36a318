// Any rows of a grid (--rows FIRST:END): exactly the bytes those rows take in
// the whole grid's file, wherever they go and however the count is given;
// refusals that keep the old file; and parts, made by GNU parallel, that
// joined are the whole grid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

// Rows first up to end of a grid file's text.
std::string rows_of(const std::string& grid, int n, std::int64_t first, std::int64_t end) {
  const std::size_t line = std::size_t(grid_bytes(n) / std::uintmax_t(n));
  return grid.substr(std::size_t(first) * line, std::size_t(end - first) * line);
}

// A grid of several blocks of rows, so that its workers and its jumps have a
// part in the slices; each slice, of either grid, with and without a seed, to
// Cell.txt, to a file of its own or to standard output.
TEST_F(CellgridTest, RowsAreThoseBytesOfTheWholeGrid) {
  const int n = 3000;
  struct Slice {
    std::string rows;
    std::int64_t first, end;
  };
  const Slice slices[] = {{"0:1", 0, 1},
                          {"0:10", 0, 10},
                          {":5", 0, 5},
                          {"2990:", 2990, 3000},
                          {"2999:3000", 2999, 3000},
                          {"1500:1500", 1500, 1500},
                          {":", 0, 3000},
                          {"1234:2345", 1234, 2345},
                          {"3000:", 3000, 3000},
                          {"1:2", 1, 2},
                          {"700:2301", 700, 2301},
                          // Counted from the end, as Python counts.
                          {"-10:", 2990, 3000},
                          {":-1", 0, 2999},
                          {"-3000:-2999", 0, 1},
                          {"-1:", 2999, 3000},
                          {"5:-5", 5, 2995},
                          {"-0:", 0, 3000}};
  for (const char* choice : {"2", "1"})
    for (const bool seeded : {false, true}) {
      std::vector<std::string> grid_args;
      if (seeded) grid_args = {"--seed", "99"};
      const std::vector<std::string> count = {std::to_string(n), choice};
      std::vector<std::string> whole_args = grid_args;
      whole_args.insert(whole_args.end(), {"-o", "-"});
      whole_args.insert(whole_args.end(), count.begin(), count.end());
      const RunResult whole = run_with(folder_, whole_args);
      ASSERT_EQ(whole.exit_code, 0) << whole.err;
      ASSERT_EQ(whole.out.size(), grid_bytes(n));
      int k = 0;
      for (const Slice& slice : slices) {
        // Each slice to one of the three places, in turn.
        const int place = k++ % 3;
        std::vector<std::string> args = grid_args;
        args.insert(args.end(), {"--rows", slice.rows});
        if (place == 1) args.insert(args.end(), {"-o", "part.txt"});
        if (place == 2) args.insert(args.end(), {"-o", "-"});
        args.insert(args.end(), count.begin(), count.end());
        SCOPED_TRACE(shell_words(args));
        write_file(cell_file(), kEarlier);
        const RunResult result = run_with(folder_, args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string wanted = rows_of(whole.out, n, slice.first, slice.end);
        const std::optional<std::string> got = place == 0   ? read_file(cell_file())
                                               : place == 1 ? read_file(folder_ / "part.txt")
                                                            : result.out;
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), wanted.size());
        EXPECT_TRUE(*got == wanted);
        if (place != 0) {
          EXPECT_EQ(read_file(cell_file()), kEarlier);
        }
      }
    }
}

// Through the dialogue the rows are those of the count it reads, and its
// words stay as they are; a small grid against the rule as stated.
TEST_F(CellgridTest, RowsWithTheDialogue) {
  const std::string grid = switching_grid(40, target_draws(1600));
  const RunResult result = run_with(folder_, {"--rows", "17:23"}, "40 2\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, text(kAsked + kClosing));
  EXPECT_EQ(read_file(cell_file()), rows_of(text(grid), 40, 17, 23));
  const RunResult to_standard_output = run_with(folder_, {"--rows", "39:", "-o", "-"}, "40 1\n");
  EXPECT_EQ(to_standard_output.exit_code, 0) << to_standard_output.err;
  EXPECT_EQ(to_standard_output.out, text(std::string(41, '0') + "\n"));
  EXPECT_EQ(to_standard_output.err, text(kAsked + kClosing));
}

// Rows that are not FIRST:END, or that the grid does not have, are refused
// with one line that names them, before anything is opened: the old file
// keeps every byte. With the dialogue they are checked once the count is
// read, as the count is.
TEST_F(CellgridTest, RowsThatAreNoRowsOfTheGridAreRefused) {
  const std::string not_rows = ": not FIRST:END, two whole numbers around one colon";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--rows", "5", "10", "2"}, "", 2, "", "cellgrid: --rows 5" + not_rows + kTryHelp},
      {{"--rows", "-:3", "10", "2"}, "", 2, "", "cellgrid: --rows -:3" + not_rows + kTryHelp},
      {{"--rows", "--1:3", "10", "2"}, "", 2, "", "cellgrid: --rows --1:3" + not_rows + kTryHelp},
      // A row counted from the end that is still outside the grid.
      {{"--rows=-1:3", "10", "2"},
       "",
       2,
       "",
       "cellgrid: --rows -1:3: FIRST is past END" + kTryHelp},
      {{"--rows=-11:", "10", "2"},
       "",
       2,
       "",
       "cellgrid: --rows -11:: FIRST is before the first of the grid's 10 rows" + kTryHelp},
      {{"--rows=:-11", "10", "1"},
       "",
       2,
       "",
       "cellgrid: --rows :-11: END is before the first of the grid's 10 rows" + kTryHelp},
      {{"--rows=-3:-5", "10", "2"},
       "",
       2,
       "",
       "cellgrid: --rows -3:-5: FIRST is past END" + kTryHelp},
      {{"--rows", "+1:3", "10", "2"}, "", 2, "", "cellgrid: --rows +1:3" + not_rows + kTryHelp},
      {{"--rows", "1:3:4", "10", "2"}, "", 2, "", "cellgrid: --rows 1:3:4" + not_rows + kTryHelp},
      {{"--rows", "a:b", "10", "2"}, "", 2, "", "cellgrid: --rows a:b" + not_rows + kTryHelp},
      {{"--rows", " 1:2", "10", "2"}, "", 2, "", "cellgrid: --rows  1:2" + not_rows + kTryHelp},
      {{"--rows=", "10", "2"}, "", 2, "", "cellgrid: --rows " + not_rows + kTryHelp},
      {{"--rows"}, "", 2, "", "cellgrid: --rows needs FIRST:END" + kTryHelp},
      {{"--rows", "5:3", "10", "2"},
       "",
       2,
       "",
       "cellgrid: --rows 5:3: FIRST is past END" + kTryHelp},
      {{"--rows", "0:11", "10", "1"},
       "",
       2,
       "",
       "cellgrid: --rows 0:11: END is past the grid's 10 rows" + kTryHelp},
      {{"--rows", "11:", "10", "2"},
       "",
       2,
       "",
       "cellgrid: --rows 11:: FIRST is past the grid's 10 rows" + kTryHelp},
      {{"--rows=3:99999999999999999999", "10", "2"},
       "",
       2,
       "",
       "cellgrid: --rows 3:99999999999999999999: END is past the grid's 10 rows" + kTryHelp},
      {{"--picture", "--rows", "1:2"}, "", 2, "", "cellgrid: --picture takes no --rows" + kTryHelp},
      // The first is refused at once; the second only once the count is read.
      {{"--rows", "5:3"}, "10 2\n", 2, "", "cellgrid: --rows 5:3: FIRST is past END" + kTryHelp},
      {{"--rows", "0:11"},
       "10 2\n",
       1,
       kCountPrompt,
       "cellgrid: --rows 0:11: END is past the grid's 10 rows\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shell_words(c.args));
    write_file(cell_file(), kEarlier);
    const RunResult result = run_with(folder_, c.args, c.input);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out, text(c.out));
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(read_file(cell_file()), kEarlier);
  }
}

// Rows go where a link leads, into a file held against other writers as the
// whole grid's is: a file another program keeps from writers is refused and
// keeps every byte.
TEST_F(CellgridTest, RowsFollowLinksAndAreRefusedAHeldFile) {
  fs::create_directory(folder_ / "sub");
  write_file(folder_ / "sub" / "target.txt", kEarlier);
  fs::create_symlink(folder_ / "sub" / "target.txt", folder_ / "link.txt");
  const RunResult linked = run_with(folder_, {"--rows", "3:5", "-o", "link.txt", "40", "2"});
  EXPECT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
  EXPECT_EQ(read_file(folder_ / "sub" / "target.txt"),
            rows_of(text(switching_grid(40, target_draws(1600))), 40, 3, 5));
  write_file(folder_ / "sub" / "target.txt", kEarlier);
  const int held = lock_whole_file(folder_ / "sub" / "target.txt", F_RDLCK);
  ASSERT_GE(held, 0);
  const RunResult refused = run_with(folder_, {"--rows", "3:5", "-o", "link.txt", "40", "2"});
  close(held);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, text("cellgrid: link.txt: another program has it open\n"));
  EXPECT_EQ(read_file(folder_ / "sub" / "target.txt"), kEarlier);
}

// Uneven parts made by GNU parallel on several jobs, as the README shows,
// joined with cat part.*, are the whole grid; on the .exe's leg, of the .exe.
TEST_F(CellgridTest, PartsMadeByGnuParallelJoinedAreTheWholeGrid) {
  if (run_piped({"sh", "-c", "command -v parallel"}, folder_.string(), {}).exit_code != 0)
    GTEST_SKIP() << "GNU parallel is not installed (Debian's package parallel)";
  const int n = 2500;
  const RunResult whole = run_with(folder_, {"-o", "-", std::to_string(n), "2"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  // Twelve parts, the first of no rows and one of a single row, so that
  // their names sort past part.9.
  const std::string parts =
      "0:0 part.0000\n0:1 part.0001\n1:300 part.0002\n300:301 part.0003\n301:1000 part.0004\n"
      "1000:1100 part.0005\n1100:1500 part.0006\n1500:2000 part.0007\n2000:2100 part.0008\n"
      "2100:2400 part.0009\n2400:2499 part.0010\n2499:2500 part.0011\n";
  write_file(folder_ / "parts.txt", parts);
  const RunResult made =
      run_piped({"sh", "-c",
                 "parallel --will-cite -j 4 --halt now,fail=1 --colsep ' ' " +
                     shell_words(command(target.program)) + "--rows {1} -o {2} " +
                     std::to_string(n) + " 2 :::: parts.txt && cat part.* > joined.txt"},
                folder_.string(), {});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  const std::optional<std::string> joined = read_file(folder_ / "joined.txt");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->size(), whole.out.size());
  EXPECT_TRUE(*joined == whole.out);
}

}  // namespace
