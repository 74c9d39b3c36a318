// The grid from a script: the count and the choice on the command line, a
// seed, an output file of its own or standard output, and the picture
// through pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "png_decode.h"

namespace {

// What a command line gives: the status, both streams and Cell.txt, which
// holds an old grid before each run (nullopt: it still holds it).
struct ScriptCase {
  std::vector<std::string> args;
  int status;
  std::string out, err;
  std::optional<std::string> cell;
};

TEST_F(CellgridTest, CountAndChoiceFromTheCommandLine) {
  const std::string not_a_count =
      ": the count of cells is not a whole number; expected a whole number from 0 to 2147483647";
  const ScriptCase cases[] = {
      {{"3", "1"}, 0, "", "", zero_grid(3)},
      {{"+3", "2"}, 0, "", "", switching_grid(3, target_draws(9))},
      {{"0", "2"}, 0, "", "", ""},
      // The choice is the number at the start of its word, as in the dialogue.
      {{"3", "1abc"}, 0, "", "", zero_grid(3)},
      {{"--", "3", "1"}, 0, "", "", zero_grid(3)},
      {{"5abc", "2"}, 2, "", "cellgrid: 5abc" + not_a_count + kTryHelp, std::nullopt},
      {{"1e3", "1"}, 2, "", "cellgrid: 1e3" + not_a_count + kTryHelp, std::nullopt},
      {{"5 6", "1"}, 2, "", "cellgrid: 5 6" + not_a_count + kTryHelp, std::nullopt},
      {{"2147483648", "1"},
       2,
       "",
       "cellgrid: 2147483648: the count of cells is too large; expected a whole number from 0 to "
       "2147483647" +
           kTryHelp,
       std::nullopt},
      {{"--", "-5", "1"},
       2,
       "",
       "cellgrid: -5: the count of cells is negative; expected a whole number from 0 to "
       "2147483647" +
           kTryHelp,
       std::nullopt},
      {{"-5", "1"}, 2, "", "cellgrid: unknown argument '-5'" + kTryHelp, std::nullopt},
      {{"5"},
       2,
       "",
       "cellgrid: the count of cells 5 needs a choice after it, 1 or 2" + kTryHelp,
       std::nullopt},
      {{"5", "7"},
       2,
       "",
       "cellgrid: 7: the choice is neither 1 (no switching) nor 2 (switching)" + kTryHelp,
       std::nullopt},
      {{"5", "no"},
       2,
       "",
       "cellgrid: no: the choice is neither 1 (no switching) nor 2 (switching)" + kTryHelp,
       std::nullopt},
      {{"5", "2", "9"},
       2,
       "",
       "cellgrid: unknown argument '9' after the count and the choice" + kTryHelp,
       std::nullopt},
      // An argument not understood is the answer, whatever else is asked.
      {{"--help", "5abc", "1"}, 2, "", "cellgrid: 5abc" + not_a_count + kTryHelp, std::nullopt},
      {{"--seed", "7", "--help"}, 0, "Usage: cellgrid", "", std::nullopt},
      {{"--seed"}, 2, "", "cellgrid: --seed needs a seed" + kTryHelp, std::nullopt},
      {{"--seed", "x", "3", "2"},
       2,
       "",
       "cellgrid: the seed 'x' is not a whole number from 0 to 4294967295" + kTryHelp,
       std::nullopt},
      {{"--seed=4294967296", "3", "2"},
       2,
       "",
       "cellgrid: the seed '4294967296' is not a whole number from 0 to 4294967295" + kTryHelp,
       std::nullopt},
      {{"--seed", "-1", "3", "2"},
       2,
       "",
       "cellgrid: the seed '-1' is not a whole number from 0 to 4294967295" + kTryHelp,
       std::nullopt},
      {{"--seed", "+7", "3", "2"},
       2,
       "",
       "cellgrid: the seed '+7' is not a whole number from 0 to 4294967295" + kTryHelp,
       std::nullopt},
      // Zeros before the digits are no part of the seed's size.
      {{"--seed", "00000000007", "3", "2"}, 0, "", "", switching_grid(3, target_draws(9, 7))},
      {{"--seed", "000000000004294967296", "3", "2"},
       2,
       "",
       "cellgrid: the seed '000000000004294967296' is not a whole number from 0 to 4294967295" +
           kTryHelp,
       std::nullopt},
      // A sign alone is a word, as a count is, and no count.
      {{"-", "2"}, 2, "", "cellgrid: -" + not_a_count + kTryHelp, std::nullopt},
      {{"+", "2"}, 2, "", "cellgrid: +" + not_a_count + kTryHelp, std::nullopt},
      {{"-o"}, 2, "", "cellgrid: -o needs a file" + kTryHelp, std::nullopt},
      {{"--output=", "3", "1"}, 2, "", "cellgrid: --output= needs a file" + kTryHelp, std::nullopt},
      {{"--picture", "--seed", "1"},
       2,
       "",
       "cellgrid: --picture takes no --seed and no --output" + kTryHelp,
       std::nullopt},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(shell_words(c.args));
    write_file(cell_file(), kEarlier);
    const RunResult result = run_with(folder_, c.args);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out.compare(0, c.out.size(), text(c.out)), 0) << result.out;
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(read_file(cell_file()), c.cell ? text(*c.cell) : kEarlier);
  }
}

// The seed's draws are the C library's own after srand(seed), on one thread
// (from the library itself, then from its copy) and on the workers; with the
// dialogue too, which stays as it is.
// CELLGRID_KERNELS names the kernels a run draws with: every set that runs
// here draws the same grid as the scalar code, one that does not is refused,
// and so is an unknown name, before anything is written.
TEST_F(CellgridTest, KernelsAskedByNameDrawTheSameGrid) {
  RunOptions options;
  options.environment = {"CELLGRID_KERNELS=scalar"};
  const RunResult scalar =
      run_piped(command(target.program, {"-o", "-", "1500", "2"}), folder_.string(), options);
  ASSERT_EQ(scalar.exit_code, 0) << scalar.err;
  ASSERT_EQ(scalar.out, text(switching_grid(1500, target_draws(1500 * 1500))));
  for (const std::string kernels : {"sse2", "avx2", "avx512"}) {
    SCOPED_TRACE(kernels);
    options.environment = {"CELLGRID_KERNELS=" + kernels};
    const RunResult result =
        run_piped(command(target.program, {"-o", "-", "1500", "2"}), folder_.string(), options);
    if (result.exit_code == 0) {
      EXPECT_TRUE(result.out == scalar.out) << "the grids differ";
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.err,
                text("cellgrid: CELLGRID_KERNELS: the " + kernels + " kernels do not run here\n"));
      EXPECT_EQ(result.out, "");
    }
  }
  options.environment = {"CELLGRID_KERNELS=avx9"};
  const RunResult unknown =
      run_piped(command(target.program, {"3", "2"}), folder_.string(), options);
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err, text("cellgrid: CELLGRID_KERNELS: unknown kernels 'avx9'; expected "
                              "scalar, sse2, avx2 or avx512\n"));
  EXPECT_FALSE(fs::exists(cell_file()));
}

TEST_F(CellgridTest, SeedDrawsAsTheCLibraryDoesAfterSrand) {
  for (const std::uint32_t seed : {0u, 1u, 7u, 2147483648u, 4294967295u})
    for (const int n : {40, 400, 1500}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", n = " + std::to_string(n));
      const std::string expected =
          text(switching_grid(n, target_draws(size_t(n) * size_t(n), seed)));
      const RunResult result =
          run_with(folder_, {"--seed", std::to_string(seed), std::to_string(n), "2"});
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_TRUE(read_file(cell_file()) == expected) << "not the draws of srand(" << seed << ")";
    }
  const RunResult dialogue = run_with(folder_, {"--seed=7"}, "40 2\n");
  EXPECT_EQ(dialogue.out, text(kAsked + kClosing));
  EXPECT_EQ(dialogue.exit_code, 0);
  EXPECT_TRUE(read_file(cell_file()) == text(switching_grid(40, target_draws(1600, 7))));
  // Without a seed the draws are the never-seeded ones, which are not seed 7's;
  // glibc takes a seed of 0 as 1, the never-seeded start, as the manual says.
  EXPECT_NE(target_draws(1600), target_draws(1600, 7));
  if (!target.windows) {
    EXPECT_EQ(target_draws(1600, 0), target_draws(1600));
  }
}

TEST_F(CellgridTest, OutputFileTakesTheGrid) {
  write_file(cell_file(), kEarlier);
  fs::create_directory(folder_ / "sub");
  const RunResult result = run_with(folder_, {"-o", "sub/grid.txt", "3", "1"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(folder_ / "sub" / "grid.txt"), text(zero_grid(3)));
  EXPECT_EQ(read_file(cell_file()), kEarlier);
  // The failures name the file; a refusal keeps it as it was.
  const RunResult missing = run_with(folder_, {"--output=none/grid.txt", "3", "1"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, text("cellgrid: none/grid.txt: No such file or directory\n"));
  const RunResult refused = run_with(folder_, {"--output", "sub/grid.txt", "3", "7"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(read_file(folder_ / "sub" / "grid.txt"), text(zero_grid(3)));
  // A link is followed, and the file where it leads is held as Cell.txt is.
  write_file(folder_ / "sub" / "target.txt", kEarlier);
  fs::create_symlink(folder_ / "sub" / "target.txt", folder_ / "link.txt");
  const RunResult linked = run_with(folder_, {"-o", "link.txt", "3", "1"});
  EXPECT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_EQ(read_file(folder_ / "sub" / "target.txt"), text(zero_grid(3)));
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
  const int held = lock_whole_file(folder_ / "sub" / "target.txt", F_RDLCK);
  ASSERT_GE(held, 0);
  const RunResult refused_held = run_with(folder_, {"-o", "link.txt", "3", "2"});
  close(held);
  EXPECT_EQ(refused_held.exit_code, 1);
  EXPECT_EQ(refused_held.err, text("cellgrid: link.txt: another program has it open\n"));
  EXPECT_EQ(read_file(folder_ / "sub" / "target.txt"), text(zero_grid(3)));
  // With the dialogue, whose words stay as they are.
  const RunResult dialogue = run_with(folder_, {"--output", "sub/grid.txt"}, "4 2\n");
  EXPECT_EQ(dialogue.out, text(kAsked + kClosing));
  EXPECT_EQ(read_file(folder_ / "sub" / "grid.txt"), text(switching_grid(4, target_draws(16))));
}

// Standard output gets the grid alone, also from the workers; the dialogue,
// where there is one, goes to standard error.
TEST_F(CellgridTest, StandardOutputTakesTheGridAlone) {
  write_file(cell_file(), kEarlier);
  const RunResult script = run_with(folder_, {"-o", "-", "1500", "2"});
  EXPECT_EQ(script.exit_code, 0) << script.err;
  EXPECT_EQ(script.err, "");
  EXPECT_TRUE(script.out == text(switching_grid(1500, target_draws(1500 * 1500))));
  const RunResult dialogue = run_with(folder_, {"-o", "-"}, "3 1\n");
  EXPECT_EQ(dialogue.exit_code, 0);
  EXPECT_EQ(dialogue.out, text(zero_grid(3)));
  EXPECT_EQ(dialogue.err, text(kAsked + kClosing));
  EXPECT_EQ(read_file(cell_file()), kEarlier);
}

// A reader that goes away ends the run as it ends coreutils programs: by
// SIGPIPE, or where that is ignored (as here), by the failed write.
TEST_F(CellgridTest, ReaderThatGoesAwayEndsTheRun) {
  const std::string line = shell_words(command(target.program, {"-o", "-", "20000", "2"}));
  const RunResult result =
      run_piped({"bash", "-c", line + "| head -c 1000 > /dev/null; echo \"${PIPESTATUS[0]}\""},
                folder_.string(), {});
  const std::string status = result.out.substr(0, result.out.find('\n'));
  if (status == "141") {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(status, "1") << result.err;
    EXPECT_EQ(result.err, text("cellgrid: standard output: Broken pipe\n"));
  }
  EXPECT_FALSE(fs::exists(cell_file()));
}

// The picture from a pipe to a pipe: cellgrid -o - N 2 | cellgrid --picture - -.
TEST_F(CellgridTest, PictureFromAPipeToAPipe) {
  const std::string writer = shell_words(command(target.program, {"-o", "-", "300", "2"}));
  const std::string picture = shell_words(command(target.program, {"--picture", "-", "-"}));
  const RunResult result =
      run_piped({"bash", "-c", "set -o pipefail; " + writer + "| " + picture + "> grid.png"},
                folder_.string(), {});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string grid = switching_grid(300, target_draws(300 * 300));
  const DecodedPng png = decode_png(read_file(folder_ / "grid.png").value_or(""));
  ASSERT_EQ(png.problem, "");
  const std::uint32_t scale = 2;  // 300 cells make 600 pixels
  ASSERT_EQ(png.width, 300 * scale);
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x)
      ASSERT_EQ(png.pixels[std::size_t(y) * png.width + x],
                grid[(y / scale) * 302 + x / scale] - '0')
          << "pixel (" << x << ", " << y << ")";
  EXPECT_FALSE(fs::exists(cell_file()));
  EXPECT_FALSE(fs::exists(folder_ / "Cell.png"));
}

}  // namespace

namespace {

// The help's examples of replies piped in, a command each, as the help has
// them: two to a line, apart by a run of spaces.
std::vector<std::string> piped_examples(std::string help) {
  help.erase(std::remove(help.begin(), help.end(), '\r'), help.end());
  const std::size_t start = help.find("piped in:\n");
  std::vector<std::string> commands;
  if (start == std::string::npos) return commands;
  std::istringstream lines(help.substr(start + 10));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    const std::regex apart("\\S+( \\S+)*");
    for (std::sregex_iterator it(line.begin(), line.end(), apart), end; it != end; ++it)
      commands.push_back(it->str());
  }
  return commands;
}

}  // namespace

// Every example of the help's, typed where its users type it: into a POSIX
// shell, or into cmd.exe for the .exe, in the order given. Each writes the
// grid of 300 cells, or its picture.
TEST_F(CellgridTest, HelpsExamplesRunWhereTheyAreTyped) {
  const RunResult help = run_with(folder_, {target.windows ? "/?" : "--help"});
  ASSERT_EQ(help.exit_code, 0);
  const std::vector<std::string> examples = piped_examples(help.out);
  ASSERT_EQ(examples.size(), 3u) << help.out;
  const std::string grid = text(switching_grid(300, target_draws(300 * 300)));
  // Each finds the program by its name in the folder, as a user's does on
  // the PATH: cmd.exe looks in the current folder first. A program for
  // another processor is run there by its emulator.
  if (target.emulated()) {
    write_file(folder_ / "cellgrid",
               "#!/bin/sh\nexec " + shell_words({target.emulator, target.program}) + "\"$@\"\n");
    fs::permissions(folder_ / "cellgrid", fs::perms::owner_all);
  } else {
    fs::copy_file(target.program, folder_ / (target.windows ? "cellgrid.exe" : "cellgrid"));
  }
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    fs::remove(cell_file());
    fs::remove(folder_ / "grid.png");
    const std::vector<std::string> typed =
        target.windows ? std::vector<std::string>{target.emulator, "cmd", "/c", example}
                       : std::vector<std::string>{"sh", "-c", "PATH=.:$PATH; " + example};
    const RunResult result = run_piped(typed, folder_.string(), {});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    if (example.find("--picture") != std::string::npos) {
      const DecodedPng png = decode_png(read_file(folder_ / "grid.png").value_or(""));
      EXPECT_EQ(png.problem, "");
      EXPECT_EQ(png.width, 600u);
    } else {
      EXPECT_TRUE(read_file(cell_file()) == grid) << "not the grid of 300 cells";
    }
  }
}

// The examples of a text of the zip, as cmd.exe takes them: its indented
// lines that begin with the program, echo or copy, each cut before a gap of
// two spaces or more that begins what it says; PowerShell's, which cannot
// run here, as the same program words typed into cmd.exe. Grids of 100000
// are run as grids of 1000. Not the parts started at once by start /b, which
// have a test of their own.
std::vector<std::string> cmd_examples(const fs::path& text_file, std::size_t indent) {
  std::vector<std::string> examples;
  const std::regex example(
      "^ {" + std::to_string(indent) +
      "}((\\.\\\\)?cellgrid\\.exe |echo |copy |\"[^\"]*\" \\| \\.\\\\cellgrid\\.exe)"
      "([^ ]| (?! ))*");
  std::ifstream text(text_file);
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch found;
    if (!std::regex_search(line, found, example) || found.position(0) != 0) continue;
    std::string command = found.str(0).substr(indent);
    command = std::regex_replace(command, std::regex("^\"([^\"]*)\" \\| \\.\\\\"), "echo $1 | ");
    command = std::regex_replace(command, std::regex("^\\.\\\\"), "");
    examples.push_back(std::regex_replace(command, std::regex("\\b100000\\b"), "1000"));
  }
  return examples;
}

// Every example of the zip's README.txt and cellgrid.txt (the manual), in
// their order, typed into cmd.exe in a folder of each text's own: each does
// what its text says it does. An example that this test does not know fails
// it, so that a new one comes with its check.
TEST_F(CellgridTest, WindowsTextsExamplesRunInCmd) {
  if (!target.windows) GTEST_SKIP() << "README.txt and cellgrid.txt are the Windows zip's";
  const fs::path beside = fs::path(target.program).parent_path();
  const std::string grid = text(switching_grid(300, target_draws(300 * 300)));
  const std::string seeded = text(switching_grid(300, target_draws(300 * 300, 7)));
  const std::string grid_1000 = text(switching_grid(1000, target_draws(1000 * 1000)));
  const std::size_t half = grid_1000.size() / 2;  // rows 0 to 499 of 1000, in whole lines
  const auto file = [](const fs::path& path) { return read_file(path).value_or("(no file)"); };
  const auto picture_of = [&](const fs::path& path, unsigned width) {
    const DecodedPng png = decode_png(file(path));
    return png.problem.empty() && png.width == width && png.height == width;
  };
  // Each example, and what holds in its folder once it has run; `before`
  // readies what an example works on.
  struct Check {
    std::string example;
    std::function<bool(const fs::path&)> holds;
    std::function<void(const fs::path&)> before = {};
  };
  const std::vector<Check> checks = {
      {"cellgrid.exe 300 2", [&](const fs::path& in) { return file(in / "Cell.txt") == grid; }},
      {"echo 300 2 | cellgrid.exe",
       [&](const fs::path& in) { return file(in / "Cell.txt") == grid; }},
      {"cellgrid.exe -o - 300 2 > grid.txt",
       [&](const fs::path& in) { return file(in / "grid.txt") == grid; }},
      {"cellgrid.exe -o grid.txt 300 2",
       [&](const fs::path& in) { return file(in / "grid.txt") == grid; }},
      {"cellgrid.exe --seed 7 -o grid.txt 300 2",
       [&](const fs::path& in) { return file(in / "grid.txt") == seeded; }},
      {"cellgrid.exe -o - 300 2 | cellgrid.exe --picture - - > grid.png",
       [&](const fs::path& in) { return picture_of(in / "grid.png", 600); }},
      {"cellgrid.exe --picture grid.txt grid.png",
       [&](const fs::path& in) { return picture_of(in / "grid.png", 600); }},
      // Mends any grid file of its command: one cut short, with a row wrong.
      {"cellgrid.exe --resume --in-place --rows : -o grid.txt 1000 2",
       [&](const fs::path& in) { return file(in / "grid.txt") == grid_1000; },
       [&](const fs::path& in) {
         std::string damaged = grid_1000.substr(0, grid_1000.size() - 5000);
         damaged[half + 7] = damaged[half + 7] == '0' ? '1' : '0';
         write_file(in / "grid.txt", damaged);
       }},
      {"cellgrid.exe --rows 0:500 -o part-0.txt 1000 2",
       [&](const fs::path& in) { return file(in / "part-0.txt") == grid_1000.substr(0, half); }},
      {"cellgrid.exe --rows 500: -o part-1.txt 1000 2",
       [&](const fs::path& in) { return file(in / "part-1.txt") == grid_1000.substr(half); }},
      {"copy /b part-0.txt + part-1.txt Cell.txt",
       [&](const fs::path& in) { return file(in / "Cell.txt") == grid_1000; }},
      {"echo 3 1 | cellgrid.exe",
       [&](const fs::path& in) { return file(in / "Cell.txt") == text(zero_grid(3)); }},
      // The last ten rows of a million: ten lines of 1000001 digits, the
      // last ten of what a slice that ends there holds.
      {"cellgrid.exe --rows 999990: -o last.txt 1000000 2",
       [&](const fs::path& in) {
         const std::string last = file(in / "last.txt");
         const std::string line_end = text("\n");
         const std::size_t line = 1000001 + line_end.size();
         if (last.size() != 10 * line) return false;
         for (std::size_t row = 0; row < 10; ++row)
           if (last.substr(row * line + 1000001, line_end.size()) != line_end) return false;
         const RunResult slice = run_with(in, {"--rows", "999999:", "-o", "-", "1000000", "2"});
         return slice.exit_code == 0 && slice.out == last.substr(9 * line);
       }},
      {"cellgrid.exe --picture --fit 2000 Cell.txt overview.png",
       [&](const fs::path& in) {
         const DecodedPng png = decode_png(file(in / "overview.png"));
         return png.problem.empty() && png.width > 0 && png.width <= 2000 &&
                png.height == png.width;
       }},
  };
  // README.txt's examples stand two spaces in, the manual's in its indented
  // blocks.
  for (const auto& [name, indent] : {std::pair<const char*, std::size_t>{"README.txt", 2},
                                     std::pair<const char*, std::size_t>{"cellgrid.txt", 14}}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> examples = cmd_examples(beside / name, indent);
    EXPECT_GE(examples.size(), 8u) << name << " has too few examples";
    const fs::path in = folder_ / fs::path(name).stem();
    fs::create_directory(in);
    fs::copy_file(target.program, in / "cellgrid.exe");
    for (const std::string& example : examples) {
      SCOPED_TRACE(example);
      const auto check = std::find_if(checks.begin(), checks.end(),
                                      [&](const Check& c) { return c.example == example; });
      ASSERT_TRUE(check != checks.end()) << "an example this test has no check for";
      if (check->before) check->before(in);
      const RunResult result = run_piped({target.emulator, "cmd", "/c", example}, in.string(), {});
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_TRUE(check->holds(in)) << "it does not do what the text says";
    }
  }
}

// The zip's README.txt's parts in one file, started at once by cmd.exe's
// start /b as it gives them, on a smaller grid: once both have ended, the
// file is the whole grid's.
TEST_F(CellgridTest, WindowsReadmePartsInPlaceRunInCmd) {
  if (!target.windows) GTEST_SKIP() << "README.txt is the Windows zip's";
  std::ifstream readme(std::string(CELLGRID_SOURCE_DIR) + "/doc/README.txt");
  std::string both;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("  start /b cellgrid.exe --in-place", 0) != 0) continue;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    // A grid of 1000 cells for the README's 100000, its rows in proportion.
    line = std::regex_replace(line, std::regex("100000"), "1000");
    line = std::regex_replace(line, std::regex("50000"), "500");
    both += (both.empty() ? "" : " & ") + line.substr(2);
  }
  ASSERT_NE(both.find(" & start /b"), std::string::npos) << "README.txt has no two parts: " << both;
  fs::copy_file(target.program, folder_ / "cellgrid.exe");
  const fs::path whole = folder_ / "whole";
  fs::create_directory(whole);
  ASSERT_EQ(run_with(whole, {"1000", "2"}).exit_code, 0);
  const RunResult started = run_piped({target.emulator, "cmd", "/c", both}, folder_.string(), {});
  EXPECT_EQ(started.exit_code, 0) << started.err;
  // The parts go on after cmd.exe has ended: the file is whole once both
  // have written their rows.
  const std::optional<std::string> wanted = read_file(whole / "Cell.txt");
  EXPECT_TRUE(wait_until([&] { return read_file(cell_file()) == wanted; }, kDeadline))
      << "after the deadline the file had " << read_file(cell_file()).value_or("").size()
      << " of the grid's " << wanted.value_or("").size()
      << " bytes, or others; the parts: " << both;
}
