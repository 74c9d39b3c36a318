// cellgrid --picture end to end: the PNG read back on its own against the
// grid file cell by cell, malformed grid files refused where they go wrong,
// and an old picture that outlives a refusal, a full disk and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "png_decode.h"
#include "tmux_pane.h"

namespace {

const std::string kOldPicture = "an old picture\n";

RunResult picture(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), "--picture");
  return run_piped(command(target.program, args), folder.string(), {});
}

// The grid's text with each line ending in line_end instead.
std::string with_line_ends(const std::string& grid, const std::string& line_end) {
  std::string out;
  for (size_t start = 0; start < grid.size();) {
    const size_t end = grid.find('\n', start);
    size_t stop = end;
    if (stop > start && grid[stop - 1] == '\r') --stop;
    out += grid.substr(start, stop - start) + line_end;
    start = end + 1;
  }
  return out;
}

// The names of the files in a folder, sorted.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The picture shows each cell of the grid as a square, 0 the darkest.
void expect_picture_of(const fs::path& png_file, const std::string& grid, int n) {
  const DecodedPng png = decode_png(read_file(png_file).value_or(""));
  ASSERT_EQ(png.problem, "");
  const std::uint32_t scale = n >= 512 ? 1 : std::min<std::uint32_t>(64, (512 + n - 1) / n);
  ASSERT_EQ(png.width, std::uint32_t(n) * scale);
  ASSERT_EQ(png.height, png.width);
  if (n < 512) {
    EXPECT_GE(png.width, std::min<std::uint32_t>(512, 64u * std::uint32_t(n)));
  }
  ASSERT_EQ(png.palette.size(), 9u);
  const auto luminance = [&](int i) {
    return 0.2126 * png.palette[3 * i] + 0.7152 * png.palette[3 * i + 1] +
           0.0722 * png.palette[3 * i + 2];
  };
  EXPECT_LT(luminance(0), luminance(1));
  EXPECT_LT(luminance(1), luminance(2));
  std::vector<int> cells;
  for (size_t start = 0; start < grid.size(); start = grid.find('\n', start) + 1)
    for (int i = 0; i < n; ++i) cells.push_back(grid[start + i] - '0');
  ASSERT_EQ(cells.size(), size_t(n) * n);
  size_t wrong = 0;
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x)
      if (png.pixels[size_t(y) * png.width + x] != cells[size_t(y / scale) * n + x / scale])
        ++wrong;
  EXPECT_EQ(wrong, 0u) << "pixels that do not show their cell";
}

TEST_F(CellgridTest, PictureShowsEveryCellOfTheGrid) {
  for (int n : {1, 2, 3, 255, 256, 511, 512, 1500}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    ASSERT_EQ(run(std::to_string(n) + " 2\n").exit_code, 0);
    const std::string grid = read_file(cell_file()).value();
    for (const std::string line_end : {"\n", "\r\n"}) {
      SCOPED_TRACE(line_end.size() == 1 ? "LF" : "CR LF");
      write_file(folder_ / "grid.txt", with_line_ends(grid, line_end));
      const RunResult result = picture(folder_, {"grid.txt", "grid.png"});
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exit_code, 0);
      expect_picture_of(folder_ / "grid.png", with_line_ends(grid, "\n"), n);
    }
  }
  // Cell.txt to Cell.png unless told otherwise, and an old picture replaced.
  write_file(folder_ / "Cell.png", kOldPicture);
  EXPECT_EQ(picture(folder_, {}).exit_code, 0);
  expect_picture_of(folder_ / "Cell.png", with_line_ends(read_file(cell_file()).value(), "\n"),
                    1500);
}

// The picture at png_file of rows first to first + rows of the grid of n
// whose text, in LF lines, is grid: width by height pixels, each the most
// common state of its block of k cells a side, a tie going to the lowest;
// where k is 1, of its cell's square.
void expect_blocks_of(const fs::path& png_file, const std::string& grid, int n, int first, int rows,
                      int k, std::uint32_t width, std::uint32_t height) {
  const DecodedPng png = decode_png(read_file(png_file).value_or(""));
  ASSERT_EQ(png.problem, "");
  ASSERT_EQ(png.width, width);
  ASSERT_EQ(png.height, height);
  const std::size_t line = std::size_t(n) + 2;
  const std::uint32_t scale = k == 1 ? width / std::uint32_t(n) : 1;
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x) {
      int counts[3] = {0, 0, 0};
      const int bx = int(x / scale), by = int(y / scale);
      for (int row = by * k; row < std::min(rows, (by + 1) * k); ++row)
        for (int column = bx * k; column < std::min(n, (bx + 1) * k); ++column)
          ++counts[grid[std::size_t(first + row) * line + std::size_t(column)] - '0'];
      const int most = counts[1] > counts[0] && counts[1] >= counts[2]  ? 1
                       : counts[2] > counts[0] && counts[2] > counts[1] ? 2
                                                                        : 0;
      if (png.pixels[std::size_t(y) * png.width + x] != most) ++wrong;
    }
  EXPECT_EQ(wrong, 0u) << "pixels that are not their cell's or block's state";
}

// --fit S: at most S pixels a side. A pixel stands for a block of k by k
// cells, k the least with ceil(n / k) <= S, and shows the block's most
// common state, a tie going to the lowest; a grid of at most S cells keeps
// squares, as large as fit. Decoded pixel by pixel, for grids whose count is
// and is not a multiple of k, from a file and through a pipe.
TEST_F(CellgridTest, FittedPictureShowsEachBlocksMostCommonState) {
  struct Case {
    int n;
    std::uint32_t fit;
    int k;
    std::uint32_t side;
  };
  const Case cases[] = {{1500, 100, 15, 100}, {1500, 7, 215, 7},     {1500, 1499, 2, 750},
                        {12, 4, 3, 4},        {10, 3, 4, 3},         {300, 500, 1, 300},
                        {300, 4000, 1, 600},  {1500, 1500, 1, 1500}, {5, 1, 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", --fit " + std::to_string(c.fit));
    ASSERT_EQ(run(std::to_string(c.n) + " 2\n").exit_code, 0);
    const std::string grid = with_line_ends(read_file(cell_file()).value(), "\n");
    for (const bool piped : {false, true}) {
      const std::vector<std::string> args = {"--picture", "--fit", std::to_string(c.fit),
                                             piped ? "-" : "Cell.txt", "fit.png"};
      RunOptions options;
      if (piped) options.in_path = cell_file().string();
      const RunResult result = run_piped(command(target.program, args), folder_.string(), options);
      EXPECT_EQ(result.exit_code, 0) << result.err;
      expect_blocks_of(folder_ / "fit.png", grid, c.n, 0, c.n, c.k, c.side, c.side);
    }
  }
}

// A fit that is not a whole number from 1 to 2147483647, or without
// --picture, is refused with status 2, and nothing is written.
TEST_F(CellgridTest, FitThatIsNoSizeIsRefused) {
  const std::string no_size =
      " is not a whole number from 1 to 2147483647; try 'cellgrid --help'\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--picture", "--fit", "0"}, "cellgrid: the fit '0'" + no_size},
      {{"--picture", "--fit", "-1"}, "cellgrid: the fit '-1'" + no_size},
      {{"--picture", "--fit", "+5"}, "cellgrid: the fit '+5'" + no_size},
      {{"--picture", "--fit=x"}, "cellgrid: the fit 'x'" + no_size},
      {{"--picture", "--fit", "2147483648"}, "cellgrid: the fit '2147483648'" + no_size},
      {{"--picture", "--fit"}, "cellgrid: --fit needs a size; try 'cellgrid --help'\n"},
      {{"--fit", "5", "3", "2"}, "cellgrid: --fit goes with --picture; try 'cellgrid --help'\n"},
  };
  ASSERT_EQ(run("5 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  for (const Case& c : cases) {
    SCOPED_TRACE(shell_words(c.args));
    write_file(folder_ / "Cell.png", kOldPicture);
    const RunResult result = run_piped(command(target.program, c.args), folder_.string(), {});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(read_file(folder_ / "Cell.png"), kOldPicture);
    EXPECT_EQ(read_file(cell_file()), grid);
  }
  // The largest fit is a fit.
  EXPECT_EQ(picture(folder_, {"--fit", "2147483647"}).exit_code, 0);
  EXPECT_EQ(decode_png(read_file(folder_ / "Cell.png").value_or("")).width, 320u);
}

TEST_F(CellgridTest, MalformedGridIsRefusedWhereItGoesWrong) {
  struct Case {
    const char* name;
    std::string grid;
    std::string problem;
  };
  const Case cases[] = {
      {"a digit 3", "0000\n1131\n2222\n", "line 2, column 3: '3' is not a cell state (0, 1 or 2)"},
      {"a letter", "0000\n11a1\n2222\n", "line 2, column 3: 'a' is not a cell state (0, 1 or 2)"},
      {"a letter in the first line", "0x00\n",
       "line 1, column 2: 'x' is not a cell state (0, 1 or 2)"},
      {"a short line", "0000\n111\n2222\n",
       "line 2, column 4: the line ends after 3 digits; the lines of this grid have 4"},
      {"a long line", "0000\n11111\n2222\n",
       "line 2, column 5: the line has more than the 4 digits of this grid's lines"},
      {"an extra line", "0000\n1111\n2222\n0000\n",
       "line 4, column 1: more lines than the grid's 3"},
      {"mixed line ends", "0000\n1111\r\n2222\n",
       "line 2, column 5: a CR LF line end where the lines end in LF"},
      {"mixed line ends, CR LF first", "0000\r\n1111\n2222\r\n",
       "line 2, column 5: an LF line end where the lines end in CR LF"},
      {"a last digit not repeated", "0000\n1112\n2222\n",
       "line 2, column 4: the last digit, 2, does not repeat the cell before it, 1"},
      {"no final line end", "0000\n1111\n2222",
       "line 3, column 5: the file ends without a line end"},
      {"a NUL byte",
       std::string("0000\n1\0"
                   "11\n2222\n",
                   15),
       "line 2, column 2: byte 0x00 is not a cell state (0, 1 or 2)"},
      {"a line of one digit", "0\n",
       "line 1, column 2: a line of 1 digit is no grid: a grid of n cells has lines of n + 1"},
      {"an empty file", "", "no cells to draw: the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder_ / "bad.txt", c.grid);
    write_file(folder_ / "Cell.png", kOldPicture);
    const RunResult result = picture(folder_, {"bad.txt"});
    EXPECT_EQ(result.err, text("cellgrid: bad.txt: " + c.problem + "\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(folder_ / "Cell.png"), kOldPicture);
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"Cell.png", "bad.txt"}));
  }
}

// A file of some of a grid's rows (a slice, a part) is drawn as wide as the
// grid and as tall as its rows, with the whole grid's squares, or fitted by
// its longer side: pixel by pixel those rows of the whole grid. Through a
// pipe, whose length is not known before its end, the file is a whole grid.
TEST_F(CellgridTest, PictureOfSomeRowsOfAGrid) {
  struct Case {
    std::string rows;
    int n, first, count;
    std::uint32_t fit;
    int k;  // cells a side of a pixel's block; 1 unfitted
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"100:250", 300, 100, 150, 0, 1, 600, 300},  // squares of 2, as for the whole grid
      {"-1:", 300, 299, 1, 0, 1, 600, 2},          {"0:7", 1500, 0, 7, 0, 1, 1500, 7},
      {"100:250", 300, 100, 150, 100, 3, 100, 50}, {"1000:", 1500, 1000, 500, 7, 215, 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--rows " + c.rows + " of " + std::to_string(c.n) +
                 (c.fit ? ", --fit " + std::to_string(c.fit) : ""));
    ASSERT_EQ(run_with(folder_, {"-o", "whole.txt", std::to_string(c.n), "2"}).exit_code, 0);
    ASSERT_EQ(
        run_with(folder_, {"--rows", c.rows, "-o", "part.txt", std::to_string(c.n), "2"}).exit_code,
        0);
    const std::string whole = with_line_ends(read_file(folder_ / "whole.txt").value(), "\n");
    std::vector<std::string> args = {"--picture", "part.txt", "part.png"};
    if (c.fit) args.insert(args.begin() + 1, {"--fit", std::to_string(c.fit)});
    const RunResult result = run_piped(command(target.program, args), folder_.string(), {});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    expect_blocks_of(folder_ / "part.png", whole, c.n, c.first, c.count, c.k, c.width, c.height);
  }
  write_file(folder_ / "part.txt", "0000\n1111\n");
  const RunResult result = run_piped(
      {"sh", "-c",
       "cat part.txt | " + shell_words(command(target.program, {"--picture", "-", "part.png"}))},
      folder_.string(), {});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            text("cellgrid: standard input: line 3, column 1: the file ends after 2 lines; the "
                 "grid has 3\n"));
}

TEST_F(CellgridTest, PictureOfAGridThatCannotBeRead) {
  struct Case {
    const char* grid;
    const char* reason;
    const char* windows_reason;
  };
  fs::create_directory(folder_ / "folder");
  const Case cases[] = {
      {"missing.txt", "No such file or directory", "No such file or directory"},
      {"folder", "Is a directory", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    const RunResult result = picture(folder_, {c.grid});
    EXPECT_EQ(result.err, text(std::string("cellgrid: ") + c.grid + ": " +
                               (target.windows ? c.windows_reason : c.reason) + "\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"folder"}));
  }
}

// A disk with no room for the picture: the old one stays, and nothing else.
TEST_F(CellgridTest, PictureOnAFullDiskKeepsTheOldOne) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path disk = folder_ / "small";
  fs::create_directory(disk);
  if (mount("cellgrid-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  ASSERT_EQ(run("1500 2\n").exit_code, 0);
  write_file(disk / "Cell.png", kOldPicture);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
  }
  const RunResult result = picture(disk, {cell_file().string()});
  EXPECT_EQ(result.err, text("cellgrid: Cell.png: No space left on device\n"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(disk / "Cell.png"), kOldPicture);
  EXPECT_EQ(files_in(disk), (std::vector<std::string>{"Cell.png", "filler"}));
  umount2(disk.c_str(), MNT_DETACH);
}

// The grid's text into a FIFO a chunk at a time, each after a pause, for a
// run that lasts: until the text is all written or the test ends.
class SlowGridWriter {
 public:
  SlowGridWriter(const fs::path& fifo, const std::string& text) : fifo_(fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Open for reading too, so that the FIFO has its writer before the
    // program opens it: Wine opens it without waiting for one, and would
    // read the end of an empty file. Writes that the FIFO cannot take yet
    // are tried again.
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("cannot open the FIFO");
    thread_ = std::thread([this, fd, &text] {
      for (std::size_t at = 0; at < text.size() && !stopped_;) {
        const ssize_t put =
            write(fd, text.data() + at, std::min<std::size_t>(1 << 16, text.size() - at));
        if (put < 0 && errno != EAGAIN) break;
        if (put > 0) at += std::size_t(put);
        std::this_thread::sleep_for(20ms);
      }
      close(fd);
    });
  }
  ~SlowGridWriter() {
    stopped_ = true;
    thread_.join();
    fs::remove(fifo_);
  }

 private:
  fs::path fifo_;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

// A long picture shows the progress line, and Ctrl-C during it leaves the old
// picture and no part of the new one. The grid comes through a FIFO at 3 MB
// a second, so that the picture lasts while it is written.
TEST_F(CellgridTest, CtrlCDuringALongPictureKeepsTheOldOne) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(run("3000 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  // A name beyond any code page too: the file removed is the one made.
  for (const std::string name : {"Cell.png", "p\u20ac \u65e5\u672c.png"}) {
    SCOPED_TRACE(name);
    write_file(folder_ / fs::u8path(name), kOldPicture);
    const fs::path fifo = folder_ / "grid.fifo";
    SlowGridWriter writer(fifo, grid);
    const std::string line =
        "LC_ALL=C.UTF-8 " + shell_words(command(target.program, {"--picture", "grid.fifo", name}));
    TmuxPane pane(line, folder_.string(), 80, 10);
    ASSERT_TRUE(pane.wait_for("Writing " + name + ": ", kDeadline)) << pane.screen();
    pane.press("C-c");
    EXPECT_NE(pane.wait_for_exit(kDeadline), -1) << pane.screen();
    EXPECT_EQ(pane.screen().find("Writing"), std::string::npos) << pane.screen();
    EXPECT_EQ(read_file(folder_ / fs::u8path(name)), kOldPicture);
    std::vector<std::string> left = files_in(folder_);
    left.erase(std::remove_if(left.begin(), left.end(),
                              [](const std::string& file) { return file.rfind("tmux", 0) == 0; }),
               left.end());
    std::vector<std::string> expected = {"Cell.png", "Cell.txt", "grid.fifo", name};
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(left, expected);
  }
}

// rt_sigtimedwait(2), in which sigwaitinfo waits, on this machine.
#if defined(__x86_64__)
constexpr char kSignalWaitSyscall[] = "128";
#else
constexpr char kSignalWaitSyscall[] = "137";
#endif

// Whether every thread of pid, the first among them, blocks the signals that
// end or stop a run, but the one that waits for them (whose mask the kernel
// opens for the wait), and none of those is caught by a handler, as /proc
// shows the masks; "" when so, else what was found. has_workers is false
// while the process has no thread but its first and the watcher.
std::string signals_not_waited_for(pid_t pid, bool& has_workers) {
  constexpr int kEnds[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGPIPE, SIGUSR1};
  const auto has = [](unsigned long long mask, int signal_number) {
    return (mask & (1ull << (signal_number - 1))) != 0;
  };
  int threads = 0, watchers = 0;
  std::string found;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ++threads;
    std::ifstream call(task.path() / "syscall");
    std::string number;
    const bool waits_for_signals = call >> number && number == kSignalWaitSyscall;
    watchers += waits_for_signals;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      const bool blocked = line.rfind("SigBlk:", 0) == 0;
      if (blocked && waits_for_signals) continue;
      if (!blocked && line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      for (const int signal_number : kEnds)
        if (has(mask, signal_number) != blocked)
          found += task.path().filename().string() + (blocked ? " takes " : " catches ") +
                   strsignal(signal_number) + "; ";
    }
  }
  has_workers = threads > 2;
  if (watchers != 1) found += std::to_string(watchers) + " threads wait for signals; ";
  return found;
}

// No thread of a switching grid or of a picture takes a signal, and no handler
// is set: one thread waits for them, so that nothing runs in the middle of
// the run's work, and no system call of it sees EINTR.
TEST_F(CellgridTest, NoThreadTakesASignalAndNoneIsCaught) {
  if (target.windows || target.emulated())
    GTEST_SKIP() << "the masks of a process run by Wine or qemu-user are theirs to keep";
  ASSERT_EQ(run("3000 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  const fs::path fifo = folder_ / "grid.fifo";
  for (const bool picture : {false, true}) {
    SCOPED_TRACE(picture ? "a picture's workers" : "a grid's workers");
    fs::remove(fifo);
    std::optional<SlowGridWriter> writer;
    std::optional<SlowReader> reader;
    RunOptions options;
    std::vector<std::string> args = {"--picture", "grid.fifo", "p.png"};
    if (picture) {
      writer.emplace(fifo, grid);
    } else {
      reader.emplace(fifo, 2000ms);
      args = {"-o", "grid.fifo", "3000", "2"};
      options.environment = {"CELLGRID_THREADS=2"};
    }
    PipedRun run(command(target.program, args), folder_.string(), options);
    bool has_workers = false;
    std::string unblocked;
    ASSERT_TRUE(wait_until(
        [&] {
          unblocked = signals_not_waited_for(run.pid(), has_workers);
          return has_workers;
        },
        kDeadline))
        << "no worker was ever seen; where the program was:\n"
        << where_is(run.pid());
    EXPECT_EQ(unblocked, "");
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.collect().term_signal, SIGTERM);
  }
}

// SIGTERM at any moment of a picture's run, from its first instruction on,
// leaves the old picture and nothing of the new one: the file of its own is
// made and shown to the end as one step.
TEST_F(CellgridTest, PictureEndedAtAnyMomentLeavesNoFileOfItsOwn) {
  if (target.windows) GTEST_SKIP() << "Windows has no SIGTERM";
  ASSERT_EQ(run("600 2\n").exit_code, 0);
  ASSERT_EQ(run_piped(command(target.program, {"--picture", "Cell.txt", "new.png"}),
                      folder_.string(), RunOptions{})
                .exit_code,
            0);
  const std::string new_picture = read_file(folder_ / "new.png").value();
  fs::remove(folder_ / "new.png");
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> microseconds(0, 4000);
  int ended = 0;
  for (int i = 0; i < 300; ++i) {
    write_file(folder_ / "p.png", kOldPicture);
    PipedRun run(command(target.program, {"--picture", "Cell.txt", "p.png"}), folder_.string(),
                 RunOptions{});
    // The moment of the signal is the test's to choose, not a wait.
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
    kill(run.pid(), SIGTERM);
    const RunResult result = run.collect();
    ended += result.term_signal == SIGTERM;
    const std::vector<std::string> files = files_in(folder_);
    ASSERT_EQ(files, (std::vector<std::string>{"Cell.txt", "p.png"})) << "run " << i;
    // The old picture, or the new one put in its place before the end came.
    const std::string picture = read_file(folder_ / "p.png").value();
    EXPECT_TRUE(picture == kOldPicture || picture == new_picture) << "run " << i;
  }
  EXPECT_GT(ended, 0) << "no run was ended by the signal";
}

// Names beyond any code page, as GRID and as PICTURE, reach the files whole,
// and a refusal shows them as given.
TEST_F(CellgridTest, PictureOfNamesBeyondTheCodePage) {
  ASSERT_EQ(run("20 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  RunOptions options;
  // Wine spells Linux file names and arguments in the locale's character set.
  options.environment = {"LC_ALL=C.UTF-8"};
  const auto draw = [&](const std::string& from, const std::string& to) {
    return run_piped(command(target.program, {"--picture", from, to}), folder_.string(), options);
  };
  for (const std::string name :
       {"\u20ac", "\u2019", "\u65e5\u672c", "\u043a\u0430\u0440\u0442\u0438\u043d\u043a\u0430",
        "\U0001f600"}) {
    SCOPED_TRACE(name);
    const RunResult as_picture = draw("Cell.txt", "p" + name + ".png");
    EXPECT_EQ(as_picture.err, "");
    EXPECT_EQ(as_picture.exit_code, 0);
    expect_picture_of(folder_ / fs::u8path("p" + name + ".png"), with_line_ends(grid, "\n"), 20);
    write_file(folder_ / fs::u8path("g" + name + ".txt"), grid);
    const RunResult as_grid = draw("g" + name + ".txt", "from-grid.png");
    EXPECT_EQ(as_grid.err, "");
    EXPECT_EQ(as_grid.exit_code, 0);
    expect_picture_of(folder_ / "from-grid.png", with_line_ends(grid, "\n"), 20);
    const RunResult missing = draw("none" + name + ".txt", "none.png");
    EXPECT_EQ(missing.err, text("cellgrid: none" + name + ".txt: No such file or directory\n"));
    EXPECT_EQ(missing.exit_code, 1);
  }
}
}  // namespace

namespace {

// Reads a FIFO to its end on a thread of its own, as another program would.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    thread_ = std::thread([this, fifo] { bytes_ = read_file(fifo).value_or(""); });
  }
  std::string finish() {
    thread_.join();
    return bytes_;
  }

 private:
  std::thread thread_;
  std::string bytes_;
};

// What stands at path: a link, a FIFO, a device, a regular file or nothing.
std::string kind_of(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_symlink(status)) return "link";
  if (fs::is_fifo(status)) return "fifo";
  if (fs::is_character_file(status)) return "device";
  if (fs::is_regular_file(status)) return "file";
  return "none";
}

}  // namespace

// The picture goes into what PICTURE names: a regular file (or none) gets a
// whole picture in its place, at the end of any links; a FIFO or a device
// gets it written into it, and stays what it is.
TEST_F(CellgridTest, PictureGoesIntoWhatPictureNames) {
  if (target.windows) GTEST_SKIP() << "links, FIFOs and devices are POSIX file kinds";
  ASSERT_EQ(run("300 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> setup;
    const char* picture;  // the name given
    const char* written;  // where the PNG is then read back
    const char* kind;     // what the name is afterwards
  };
  const auto old_at = [](const char* name) {
    return [name](const fs::path& folder) { write_file(folder / name, kOldPicture); };
  };
  const Case cases[] = {
      {"a new file", [](const fs::path&) {}, "new.png", "new.png", "file"},
      {"an old file", old_at("old.png"), "old.png", "old.png", "file"},
      {"a link",
       [&](const fs::path& folder) {
         old_at("target.png")(folder);
         fs::create_symlink("target.png", folder / "link.png");
       },
       "link.png", "target.png", "link"},
      {"a chain of links",
       [&](const fs::path& folder) {
         fs::create_directory(folder / "deep");
         old_at("deep/end.png")(folder);
         fs::create_symlink("deep/end.png", folder / "middle.png");
         fs::create_symlink("middle.png", folder / "first.png");
       },
       "first.png", "deep/end.png", "link"},
      {"a link to nothing yet",
       [](const fs::path& folder) { fs::create_symlink("made.png", folder / "dangling.png"); },
       "dangling.png", "made.png", "link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(folder_);
    const RunResult result = picture(folder_, {"Cell.txt", c.picture});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(kind_of(folder_ / c.picture), c.kind);
    expect_picture_of(folder_ / c.written, grid, 300);
  }
  {
    SCOPED_TRACE("a FIFO with a reader");
    FifoReader reader(folder_ / "p.fifo");
    const RunResult result = picture(folder_, {"Cell.txt", "p.fifo"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    write_file(folder_ / "from-fifo.png", reader.finish());
    EXPECT_EQ(kind_of(folder_ / "p.fifo"), "fifo");
    expect_picture_of(folder_ / "from-fifo.png", grid, 300);
  }
  if (geteuid() == 0) {
    SCOPED_TRACE("a character device");
    ASSERT_EQ(mknod((folder_ / "nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
        << std::strerror(errno);
    const RunResult result = picture(folder_, {"Cell.txt", "nulldev"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(kind_of(folder_ / "nulldev"), "device");
  }
  // Nothing of the picture's own is left anywhere.
  for (const auto& entry : fs::recursive_directory_iterator(folder_))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// The picture never takes the place of the grid it is drawn from, by any
// name; nor of a folder.
TEST_F(CellgridTest, PictureThatWouldReplaceTheGridIsRefused) {
  ASSERT_EQ(run("20 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  std::vector<std::string> names = {"Cell.txt", "./Cell.txt"};
  if (!target.windows) {
    fs::create_symlink("Cell.txt", folder_ / "link.txt");
    fs::create_hard_link(cell_file(), folder_ / "hard.txt");
    names.push_back("link.txt");
    names.push_back("hard.txt");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const RunResult result = picture(folder_, {"Cell.txt", name});
    EXPECT_EQ(result.err,
              text("cellgrid: " + name +
                   ": that is the grid file itself; the picture needs a name of its own\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(cell_file()), grid);
  }
  // Standard output appended to the grid file is that file too, whether the
  // grid is named or comes on standard input. Wine cannot tell which file a
  // standard handle it was given by a shell is (GetFileInformationByHandle
  // says it is no handle), as Windows can.
  for (const std::string redirection : {"Cell.txt - >> Cell.txt", "- - < Cell.txt >> Cell.txt"}) {
    if (target.windows) break;
    SCOPED_TRACE(redirection);
    const RunResult result =
        run_piped({"bash", "-c", shell_words(command(target.program, {"--picture"})) + redirection},
                  folder_.string(), {});
    EXPECT_EQ(result.err, text("cellgrid: standard output: that is the grid file itself; the "
                               "picture needs a name of its own\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(cell_file()), grid);
  }
  // A picture to the terminal or a pipe that the grid also comes through is
  // no file to keep apart.
  {
    RunOptions options;
    options.in_path = cell_file().string();
    const RunResult result =
        run_piped(command(target.program, {"--picture", "-", "-"}), folder_.string(), options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  }
  fs::create_directory(folder_ / "pdir");
  for (const std::string name : {"pdir", "pdir/"}) {
    SCOPED_TRACE(name);
    const RunResult result = picture(folder_, {"Cell.txt", name});
    EXPECT_EQ(result.err, text("cellgrid: " + name + ": Is a directory\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(fs::is_empty(folder_ / "pdir"));
  }
}

// A grid that cannot seek, a pipe or a FIFO, is read in one pass.
TEST_F(CellgridTest, PictureOfAGridThroughAPipeOrAFifo) {
  ASSERT_EQ(run("100 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  {
    SCOPED_TRACE("a pipe");
    RunOptions options;
    options.input = grid;
    const RunResult result = run_piped(
        command(target.program, {"--picture", "/dev/stdin", "p.png"}), folder_.string(), options);
    if (target.windows && result.exit_code != 0) {
      // Wine has no /dev/stdin of its own to open.
    } else {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.exit_code, 0);
      expect_picture_of(folder_ / "p.png", with_line_ends(grid, "\n"), 100);
    }
  }
  {
    SCOPED_TRACE("a FIFO");
    ASSERT_EQ(mkfifo((folder_ / "g.fifo").c_str(), 0600), 0);
    std::thread writer([&] { write_file(folder_ / "g.fifo", grid); });
    const RunResult result = picture(folder_, {"g.fifo", "f.png"});
    writer.join();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    expect_picture_of(folder_ / "f.png", with_line_ends(grid, "\n"), 100);
  }
}

// A grid that another program is writing is not drawn; and while a picture
// is drawn, the grid is held against writers.
TEST_F(CellgridTest, PictureAndGridWritersKeepEachOtherOut) {
  ASSERT_EQ(run("20 2\n").exit_code, 0);
  {
    SCOPED_TRACE("a writer's lock on the grid");
    const int fd = lock_whole_file(cell_file(), F_WRLCK);
    ASSERT_GE(fd, 0);
    const RunResult result = picture(folder_, {});
    close(fd);
    EXPECT_EQ(result.err, text("cellgrid: Cell.txt: another program is writing it\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(fs::exists(folder_ / "Cell.png"));
  }
  const int n = 12000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs " << 3 * grid_bytes(n) << " bytes of free disk";
  ASSERT_EQ(run(std::to_string(n) + " 2\n").exit_code, 0);
  const std::optional<std::string> grid = read_file(cell_file());
  // Stopped while it draws: its picture file of its own is there. On a busy
  // machine a picture can be done while the test waits for a core; then
  // another is drawn, until the deadline.
  std::unique_ptr<PipedRun> drawing;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  int drawn_first = 0;
  while (!drawing && std::chrono::steady_clock::now() < deadline) {
    auto started =
        std::make_unique<PipedRun>(command(target.program, {"--picture"}), folder_, RunOptions{});
    const auto own_file_made = [&] {
      for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.path().filename().string().rfind(target.windows ? "Cell.png.tmp" : ".Cell.png",
                                                   0) == 0)
          return true;
      return started->wait_until_stopped(0ms);
    };
    ASSERT_TRUE(wait_until(own_file_made, kDeadline)) << where_is(started->pid());
    kill(started->pid(), SIGSTOP);
    ASSERT_TRUE(started->wait_until_stopped(kDeadline)) << where_is(started->pid());
    if (started->ended()) {
      ++drawn_first;
    } else {
      drawing = std::move(started);
    }
  }
  ASSERT_TRUE(drawing) << drawn_first << " pictures were done before they could be stopped";
  const RunResult second = run("10 1\n");
  EXPECT_EQ(second.err, text("cellgrid: Cell.txt: another program has it open\n"));
  EXPECT_EQ(second.exit_code, 1);
  kill(drawing->pid(), SIGCONT);
  const RunResult drawn = drawing->collect();
  EXPECT_EQ(drawn.err, "");
  EXPECT_EQ(drawn.exit_code, 0);
  EXPECT_TRUE(read_file(cell_file()) == grid) << "the grid changed";
}

// A first line longer than any grid's is refused once it is, not read for ever.
TEST_F(CellgridTest, EndlessFirstLineIsRefused) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "2 GiB through the reader's loop under ThreadSanitizer takes minutes; the test "
                  "has no threads of its own to check";
#endif
  ASSERT_EQ(mkfifo((folder_ / "endless.fifo").c_str(), 0600), 0);
  // Digits without end, until the program stops reading.
  std::thread writer([&] {
    const int fd = open((folder_ / "endless.fifo").c_str(), O_WRONLY);
    const std::string digits(1 << 16, '0');
    while (fd >= 0 && write(fd, digits.data(), digits.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  });
  // 2 GiB to read: more than the usual deadline in a build for the sanitizers.
  RunOptions options;
  options.timeout = 5 * kDeadline;
  const RunResult result = run_piped(
      command(target.program, {"--picture", "endless.fifo", "p.png"}), folder_.string(), options);
  writer.join();
  // A FIFO cannot go back, so its first line is kept to be read again: the
  // 32-bit .exe runs out of memory for it first, and says so.
  EXPECT_EQ(result.err,
            text(target.windows ? "cellgrid: no memory to draw endless.fifo\n"
                                : "cellgrid: endless.fifo: line 1, column 1: more cells to a line "
                                  "than a grid can have\n"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(fs::exists(folder_ / "p.png"));
}

// An old picture keeps its mode; a name as long as a name can be is taken.
TEST_F(CellgridTest, PictureKeepsTheOldModeAndTakesALongName) {
  ASSERT_EQ(run("20 2\n").exit_code, 0);
  const std::string longest = std::string(251, 'p') + ".png";
  const RunResult result = picture(folder_, {"Cell.txt", longest});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  expect_picture_of(folder_ / longest, with_line_ends(read_file(cell_file()).value(), "\n"), 20);
  if (target.windows) return;  // POSIX modes and owners
  // A mode that neither a new temporary (0600) nor a new file under the
  // usual umask has.
  const fs::perms old_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  write_file(folder_ / "Cell.png", kOldPicture);
  fs::permissions(folder_ / "Cell.png", old_mode);
  // Root may give the new picture the old one's owner.
  const bool owner_given =
      geteuid() == 0 && chown((folder_ / "Cell.png").c_str(), 65534, 65534) == 0;
  EXPECT_EQ(picture(folder_, {}).exit_code, 0);
  EXPECT_EQ(fs::status(folder_ / "Cell.png").permissions() & fs::perms::all, old_mode);
  struct stat now;
  ASSERT_EQ(stat((folder_ / "Cell.png").c_str(), &now), 0);
  if (owner_given) {
    EXPECT_EQ(now.st_uid, 65534u);
    EXPECT_EQ(now.st_gid, 65534u);
  }
}
// The names that Windows keeps for its devices, and a missing folder, are
// refused each with its own reason; NUL takes the picture as /dev/null would.
TEST_F(CellgridTest, PictureOnWindowsDeviceNamesAndMissingFolders) {
  if (!target.windows) GTEST_SKIP() << "device names that every Windows folder has";
  ASSERT_EQ(run("20 2\n").exit_code, 0);
  struct Case {
    const char* picture;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"NUL", 0, ""},
      {"nofolder\\p.png", 1, "cellgrid: nofolder\\p.png: No such file or directory\n"},
      // No console to write to: standard output is a pipe here.
      {"CON", 1, "cellgrid: CON: No such device\n"},
      {"CON.png", 1, "cellgrid: CON.png: No such device\n"},
      {"LPT1", 1, "cellgrid: LPT1: No such device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const RunResult result = picture(folder_, {"Cell.txt", c.picture});
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(result.exit_code, c.status);
  }
  EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"Cell.txt"}));
}

// However little memory there is, a picture is drawn whole or refused with
// the old one kept and nothing of its own left: every buffer is taken before
// its file is made, and the refusal takes no memory.
TEST_F(CellgridTest, AnyShortfallOfMemoryKeepsTheOldPicture) {
  if (target.windows) GTEST_SKIP() << "Windows has no address space limit";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a program built with a sanitizer reserves more address space than the limit";
#endif
  if (target.emulated())
    GTEST_SKIP() << "qemu-user maps itself into the address space that the limit counts";
  ASSERT_EQ(run("1500 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  RunOptions options;
  int refusals = 0;
  unsigned long highest_refused = 0;
  scan_memory_limits(4ul << 20, [&](unsigned long limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    write_file(folder_ / "Cell.png", kOldPicture);
    options.memory_limit = limit;
    const RunResult result =
        run_piped(command(target.program, {"--picture"}), folder_.string(), options);
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"Cell.png", "Cell.txt"}));
    if (result.exit_code == 127) return UnderLimit::kNotStarted;
    EXPECT_EQ(result.term_signal, 0) << result.err;
    if (result.exit_code == 0) {
      expect_picture_of(folder_ / "Cell.png", grid, 1500);
      return UnderLimit::kDone;
    }
    EXPECT_EQ(read_file(folder_ / "Cell.png"), kOldPicture);
    EXPECT_EQ(result.exit_code, 1);
    if (result.err == "cellgrid: no memory to start\n") return UnderLimit::kNotStarted;
    EXPECT_EQ(result.err, "cellgrid: no memory to draw Cell.txt\n");
    ++refusals;
    highest_refused = std::max(highest_refused, limit);
    return UnderLimit::kRefused;
  });
  ASSERT_GT(refusals, 0) << "no limit was low enough to refuse";
  // A grid read from standard input takes no less, and is named as such.
  options.memory_limit = highest_refused;
  options.in_path = cell_file().string();
  const RunResult piped = run_piped(command(target.program, {"--picture", "-", "piped.png"}),
                                    folder_.string(), options);
  EXPECT_EQ(piped.err, "cellgrid: no memory to draw standard input\n");
  EXPECT_FALSE(fs::exists(folder_ / "piped.png"));
}
