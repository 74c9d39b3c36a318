// The built program, run in a folder of its own: the dialogue, Cell.txt, the
// errors and the pause. Flags name the program and the platform it is built for:
//   --program=PATH    cellgrid as built
//   --draws=PATH      the draws helper built for the same platform
//   --emulator=CMD    runs both, for a program built for another platform
//   --windows         the program is built for Windows: text ends lines in CR LF
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process.h"
#include "tmux_pane.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Target {
  std::string program;
  std::string draws;
  std::string emulator;
  bool windows = false;
} target;

const char kCountPrompt[] = "Input count of cells: \n";
const char kChoicePrompt[] = "Do you want to switching?\n\n1 - No\n2 - Yes\n\nYour choose: ";
const char kIncorrect[] = "INCORRECT CHOOSE!!!\n";
const char kClosing[] = "Open the file Cell\n";
const char kCountRange[] = "; expected a whole number from 0 to 2147483647\n";
const std::string kNotACount =
    std::string("cellgrid: the count of cells is not a whole number") + kCountRange;

// Text as the target writes it: CR LF line ends on Windows.
std::string text(const std::string& lf_text) {
  if (!target.windows) return lf_text;
  std::string crlf;
  for (char c : lf_text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::vector<std::string> command(const std::string& program, std::vector<std::string> args = {}) {
  std::vector<std::string> argv;
  if (!target.emulator.empty()) argv.push_back(target.emulator);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// The first count draws of the target's own generator.
std::vector<int> target_draws(size_t count) {
  const RunResult result = run_piped(command(target.draws, {std::to_string(count)}), ".", {});
  std::vector<int> draws;
  for (char c : result.out)
    if (c >= '0' && c <= '2') draws.push_back(c - '0');
  EXPECT_EQ(draws.size(), count) << "draws helper: " << result.err;
  return draws;
}

// The switching grid for these draws, worked out from the rule as stated: the
// window at i holds this row's draw at i and the previous row's at i + 1 and
// i + 2; a cell not drawn yet, or past the row's end, has no state.
std::string switching_grid(int n, const std::vector<int>& draws) {
  const int none = -1;
  std::string grid;
  for (int k = 0; k < n; ++k) {
    auto previous = [&](int i) { return k > 0 && i < n ? draws[size_t(k - 1) * n + i] : none; };
    int written = 0;
    for (int i = 0; i < n; ++i) {
      const int fresh = draws[size_t(k) * n + i];
      const int middle = previous(i + 1);
      const int third = previous(i + 2);
      const int blocker = (middle + 1) % 3;
      written = middle != none && fresh != blocker && third != blocker ? (middle + 2) % 3 : fresh;
      grid += char('0' + written);
    }
    grid += char('0' + written);
    grid += '\n';
  }
  return grid;
}

std::string zero_grid(int n) {
  std::string grid;
  for (int k = 0; k < n; ++k) grid += std::string(size_t(n) + 1, '0') + "\n";
  return grid;
}

class CellgridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cellgrid-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  RunResult run(const std::string& input, RunOptions options = {}) {
    options.input = input;
    return run_piped(command(target.program), folder_.string(), options);
  }
  fs::path cell_file() const { return folder_ / "Cell.txt"; }

  fs::path folder_;
};

// A run with its replies, what it should say and what it should leave.
struct Dialogue {
  const char* name;
  std::string input;
  std::string out;
  std::string err;
  int status;
  std::optional<std::string> cell;  // nullopt: the earlier Cell.txt is left as it was
};

const std::string kEarlier = "an earlier grid\n";

std::vector<Dialogue> dialogues() {
  const std::string asked = std::string(kCountPrompt) + kChoicePrompt;
  return {
      {"zero grid", "3\n1\n", asked + kClosing, "", 0, zero_grid(3)},
      {"both replies on one line", "3 1\n", asked + kClosing, "", 0, zero_grid(3)},
      {"count of one", "1\n1\n", asked + kClosing, "", 0, zero_grid(1)},
      {"count 0, zero mode", "0\n1\n", asked + kClosing, "", 0, ""},
      {"count 0, switching mode", "0\n2\n", asked + kClosing, "", 0, ""},
      {"choice 7", "3\n7\n", asked + kIncorrect + kClosing, "", 0, ""},
      {"choice 0", "3\n0\n", asked + kIncorrect + kClosing, "", 0, ""},
      {"choice -1", "3\n-1\n", asked + kIncorrect + kClosing, "", 0, ""},
      {"choice out of range", "3\n99999999999\n", asked + kIncorrect + kClosing, "", 0, ""},
      {"choice is a word", "3\nyes\n", asked + kIncorrect + kClosing, "", 0, ""},
      {"input ends before the choice", "3\n", asked + kIncorrect + kClosing, "", 0, ""},
      {"largest count, incorrect choice", "2147483647\n7\n", asked + kIncorrect + kClosing, "", 0,
       ""},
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
      {"count with a leading zero", "03 1\n", asked + kClosing, "", 0, zero_grid(3)},
      {"blank lines and CR LF", "\n\r\n3\r\n1\r\n", asked + kClosing, "", 0, zero_grid(3)},
      {"count ends the input", "3", asked + kIncorrect + kClosing, "", 0, ""},
      // The choice is the number at the start of its word.
      {"choice with letters", "3\n1abc\n", asked + kClosing, "", 0, zero_grid(3)},
      {"choice with a fraction", "3 1.5\n", asked + kClosing, "", 0, zero_grid(3)},
      {"words after the choice", "3 1 and more\n", asked + kClosing, "", 0, zero_grid(3)},
  };
}

TEST_F(CellgridTest, Dialogues) {
  for (const Dialogue& dialogue : dialogues()) {
    SCOPED_TRACE(dialogue.name);
    write_file(cell_file(), kEarlier);
    const RunResult result = run(dialogue.input);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, text(dialogue.out));
    EXPECT_EQ(result.err, text(dialogue.err));
    EXPECT_EQ(result.exit_code, dialogue.status);
    EXPECT_EQ(read_file(cell_file()), dialogue.cell ? text(*dialogue.cell) : kEarlier);
  }
}

TEST_F(CellgridTest, BadCountCreatesNoFile) {
  const RunResult result = run("abc\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(fs::exists(cell_file()));
}

TEST_F(CellgridTest, SwitchingGridFollowsThePlatformDraws) {
  // 1500 is several blocks: the threaded fill.
  for (int n : {1, 2, 5, 40, 1500}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const RunResult result = run(std::to_string(n) + "\n2\n");
    EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt + kClosing));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(read_file(cell_file()) == text(switching_grid(n, target_draws(size_t(n) * n))))
        << "the grid differs from the one the platform's draws make";
  }
}

TEST_F(CellgridTest, GridTooLargeForTheDiskIsRefused) {
  struct Case {
    const char* count;
    const char* needed_lf;
    const char* needed_crlf;
  };
  const Case cases[] = {
      {"2147483647", "4611686018427387903", "4611686020574871550"},
      {"3000000", "9000006000000", "9000009000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    write_file(cell_file(), kEarlier);
    for (const char* choice : {"1", "2"}) {
      const RunResult result = run(std::string(c.count) + "\n" + choice + "\n");
      EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt));
      const std::string needed = target.windows ? c.needed_crlf : c.needed_lf;
      EXPECT_TRUE(
          std::regex_match(result.err, std::regex("cellgrid: Cell\\.txt: the grid needs " + needed +
                                                  " bytes, but only [0-9]+ are free" + text("\n"))))
          << result.err;
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(read_file(cell_file()), kEarlier);
    }
  }
}

// Truncating a sparse file gives back only the blocks it has, not its length.
TEST_F(CellgridTest, SparseGridFileGivesBackOnlyItsBlocks) {
  const std::uintmax_t free_bytes = fs::space(folder_).available;
  if (free_bytes > (std::uintmax_t(1) << 40)) GTEST_SKIP() << "too much free space to fill safely";
  // A grid a little larger than the free space, and an old file longer than it.
  const std::uint64_t n = std::uint64_t(std::sqrt(double(free_bytes))) + 5000;
  const std::uint64_t needed = n * (n + (target.windows ? 3 : 2));
  { std::ofstream sparse(cell_file(), std::ios::binary); }
  fs::resize_file(cell_file(), 2 * needed);
  const RunResult result = run(std::to_string(n) + " 1\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cellgrid: Cell.txt: the grid needs " + std::to_string(needed)),
            std::string::npos)
      << result.err;
  EXPECT_EQ(fs::file_size(cell_file()), 2 * needed);
}

TEST_F(CellgridTest, FailedWritesAreReported) {
  fs::create_symlink("/dev/full", cell_file());
  for (const char* input : {"3\n1\n", "3\n2\n", "3000\n2\n", "20000\n1\n"}) {
    SCOPED_TRACE(input);
    const RunResult result = run(input);
    EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt));
    EXPECT_EQ(result.err, text("cellgrid: Cell.txt: No space left on device\n"));
    EXPECT_EQ(result.exit_code, 1);
  }
}

TEST_F(CellgridTest, GridFileThatCannotBeCreated) {
  fs::create_directory(cell_file());
  const std::string reason = target.windows ? "Permission denied" : "Is a directory";
  for (const char* input : {"3\n1\n", "3\n7\n"}) {
    SCOPED_TRACE(input);
    const RunResult result = run(input);
    EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt));
    EXPECT_EQ(result.err, text("cellgrid: Cell.txt: " + reason + "\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(fs::is_directory(cell_file()));
  }
}

TEST_F(CellgridTest, FailedStandardOutputIsReported) {
  RunOptions options;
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
    EXPECT_EQ(result.out, text(kCountPrompt));
    const char* reason = target.windows ? c.windows_reason : c.reason;
    EXPECT_EQ(result.err, text(std::string("cellgrid: standard input: ") + reason + "\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(cell_file()), kEarlier);
  }
}

// Under Wine a link made here is the file it leads to, and a link to a file
// not there yet is no file at all: a Windows program cannot tell where it
// leads. Windows itself has no such links in a plain folder.
bool skip_links_to_nothing() { return target.windows; }

// A file system of its own, small and full, for the room that Cell.txt really has.
class SmallDiskTest : public CellgridTest {
 protected:
  void SetUp() override {
    CellgridTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    disk_ = folder_ / "small";
    fs::create_directory(disk_);
  }
  // Mounts a tmpfs of the given size at disk_; false with reason_ set when it cannot.
  bool mount_disk(const std::string& size) {
    if (mount("cellgrid-test", disk_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
    CellgridTest::TearDown();
  }
  // Fills the small disk up to its last byte.
  void fill_disk() {
    std::ofstream filler(disk_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
  }
  RunResult run_in(const fs::path& cwd, const std::string& input) {
    RunOptions options;
    options.input = input;
    return run_piped(command(target.program), cwd.string(), options);
  }

  fs::path disk_;
  bool mounted_ = false;
  std::string reason_;
};

TEST_F(SmallDiskTest, RoomIsMeasuredWhereTheLinkLeads) {
  if (!mount_disk("1m")) GTEST_SKIP() << reason_;
  const std::string old_grid = "an old grid on the small disk\n";
  write_file(disk_ / "grid.txt", old_grid);
  fill_disk();
  const std::string needed = target.windows ? "4006000" : "4004000";
  const std::regex refused("cellgrid: Cell\\.txt: the grid needs " + needed +
                           " bytes, but only [0-9]+ are free" + text("\n"));
  struct Case {
    const char* name;
    fs::path link_target;
  };
  const Case cases[] = {
      {"a link to a file on the full disk", disk_ / "grid.txt"},
      {"a link to a link to it", folder_ / "second-link"},
      {"a link to a file not there yet", disk_ / "new.txt"},
  };
  fs::create_symlink(disk_ / "grid.txt", folder_ / "second-link");
  for (const Case& c : cases) {
    if (!fs::exists(c.link_target) && skip_links_to_nothing()) continue;
    SCOPED_TRACE(c.name);
    fs::remove(cell_file());
    fs::create_symlink(c.link_target, cell_file());
    const RunResult result = run("2000 1\n");
    EXPECT_TRUE(std::regex_match(result.err, refused)) << result.err;
    EXPECT_EQ(result.exit_code, 1);
  }
  EXPECT_EQ(read_file(disk_ / "grid.txt"), old_grid);
  EXPECT_FALSE(fs::exists(disk_ / "new.txt"));
}

TEST_F(SmallDiskTest, FullFolderWithALinkToARoomyDisk) {
  if (!mount_disk("1m")) GTEST_SKIP() << reason_;
  fill_disk();
  fs::create_directory(folder_ / "roomy");
  for (const char* target_name : {"grid.txt", "not-there-yet.txt"}) {
    SCOPED_TRACE(target_name);
    if (std::string(target_name) == "not-there-yet.txt" && skip_links_to_nothing()) continue;
    const fs::path grid = folder_ / "roomy" / target_name;
    if (std::string(target_name) == "grid.txt") write_file(grid, kEarlier);
    fs::remove(disk_ / "Cell.txt");
    fs::create_symlink(grid, disk_ / "Cell.txt");
    const RunResult result = run_in(disk_, "2000 1\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(read_file(grid) == text(zero_grid(2000))) << "the grid behind the link differs";
  }
}

// A run in the background, its pid known, for tests that act while it writes.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& argv, const fs::path& cwd,
                const std::string& input) {
    thread_ = std::thread([this, argv, cwd, input] {
      RunOptions options;
      options.input = input;
      options.started = [this](pid_t pid) { pid_ = pid; };
      result_ = run_piped(argv, cwd.string(), options);
      ended_ = true;
    });
  }
  ~BackgroundRun() {
    if (thread_.joinable()) {
      kill(pid(), SIGKILL);
      thread_.join();
    }
  }
  pid_t pid() const {
    while (pid_ == 0) std::this_thread::yield();
    return pid_;
  }
  // Stops the run once the file has some of its bytes but not all: false when
  // the run ended first.
  bool stop_while_writing(const fs::path& file, std::uintmax_t full_size) {
    for (;;) {
      std::error_code error;
      const std::uintmax_t size = fs::file_size(file, error);
      if (!error && size > 0) {
        kill(pid(), SIGSTOP);
        // A write under way when the signal came finishes first.
        while (!ended_ && !stopped()) std::this_thread::sleep_for(200us);
        return !ended_ && fs::file_size(file) < full_size;
      }
      if (ended_) return false;
      std::this_thread::sleep_for(200us);
    }
  }
  bool stopped() const {
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    std::string pid_field, name, state;
    stat >> pid_field >> name >> state;
    return state == "T";
  }
  RunResult finish() {
    kill(pid(), SIGCONT);
    thread_.join();
    return result_;
  }

 private:
  std::thread thread_;
  std::atomic<pid_t> pid_{0};
  std::atomic<bool> ended_{false};
  RunResult result_;
};

TEST_F(CellgridTest, SecondRunOnAHeldFileIsRefused) {
  const int n = 20000;
  const std::uintmax_t full_size = std::uintmax_t(n) * (n + (target.windows ? 3 : 2));
  if (fs::space(folder_).available < 2 * full_size)
    GTEST_SKIP() << "needs " << 2 * full_size
                 << " bytes of free disk for a grid big enough to catch";
  BackgroundRun first(command(target.program), folder_, std::to_string(n) + " 1\n");
  ASSERT_TRUE(first.stop_while_writing(cell_file(), full_size)) << "the first run was not caught";
  const std::uintmax_t size_when_stopped = fs::file_size(cell_file());

  for (const char* input : {"10 1\n", "10 2\n", "10 7\n"}) {
    SCOPED_TRACE(input);
    const RunResult second = run(input);
    EXPECT_EQ(second.out, text(std::string(kCountPrompt) + kChoicePrompt));
    EXPECT_EQ(second.err, text("cellgrid: Cell.txt: another program is writing it\n"));
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(fs::file_size(cell_file()), size_when_stopped);
  }

  const RunResult result = first.finish();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  // The whole grid, and nothing but zeros and line ends in it.
  std::ifstream grid(cell_file(), std::ios::binary);
  const std::string line = text(std::string(n + 1, '0') + "\n");
  std::string read_line(line.size(), '\0');
  int whole_lines = 0;
  while (grid.read(read_line.data(), std::streamsize(read_line.size())) && read_line == line)
    ++whole_lines;
  EXPECT_EQ(whole_lines, n);
  EXPECT_EQ(fs::file_size(cell_file()), full_size);
}

// The disk fills while the grid is written (another program takes the rest):
// the write fails with the system's reason.
TEST_F(SmallDiskTest, DiskThatFillsDuringTheRun) {
  if (!mount_disk("450m")) GTEST_SKIP() << reason_;
  const int n = 20000;
  const std::uintmax_t full_size = std::uintmax_t(n) * (n + (target.windows ? 3 : 2));
  BackgroundRun run(command(target.program), disk_, std::to_string(n) + " 1\n");
  ASSERT_TRUE(run.stop_while_writing(disk_ / "Cell.txt", full_size)) << "the run was not caught";
  fill_disk();
  const RunResult result = run.finish();
  EXPECT_EQ(result.err, text("cellgrid: Cell.txt: No space left on device\n"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt));
}

// The file size limit belongs to POSIX: Windows has none.
class CellgridPosixTest : public CellgridTest {
 protected:
  void SetUp() override {
    if (target.windows) GTEST_SKIP() << "Windows has no file size limit";
    CellgridTest::SetUp();
  }
};

TEST_F(CellgridPosixTest, GridLargerThanTheFileSizeLimitIsRefused) {
  write_file(cell_file(), kEarlier);
  RunOptions options;
  options.input = "1000 1\n";
  options.file_size_limit = 100 * 1024;
  const RunResult result = run_piped(command(target.program), folder_.string(), options);
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.err,
            "cellgrid: Cell.txt: the grid needs 1002000 bytes, but the file size limit is 102400 "
            "bytes\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(cell_file()), kEarlier);

  options.input = "100 1\n";  // 10200 bytes: within the limit
  EXPECT_EQ(run_piped(command(target.program), folder_.string(), options).exit_code, 0);
  EXPECT_EQ(read_file(cell_file()), zero_grid(100));
}

// A limit lowered while the grid is written: the write fails like any other.
TEST_F(CellgridPosixTest, WritePastTheFileSizeLimitIsAFailedWrite) {
  const int n = 20000;
  if (fs::space(folder_).available < 2 * std::uintmax_t(n) * (n + 2))
    GTEST_SKIP() << "needs 800 MB of free disk for a grid big enough to catch";
  BackgroundRun run(command(target.program), folder_, std::to_string(n) + " 1\n");
  ASSERT_TRUE(run.stop_while_writing(cell_file(), std::uintmax_t(n) * (n + 2)))
      << "the run was not caught";
  const std::uintmax_t limit = fs::file_size(cell_file()) + 1000;
  const struct rlimit lowered = {rlim_t(limit), rlim_t(limit)};
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_FSIZE, &lowered, nullptr), 0) << std::strerror(errno);
  const RunResult result = run.finish();
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.err, "cellgrid: Cell.txt: File too large\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, std::string(kCountPrompt) + kChoicePrompt);
}

// Options answer at once: nothing is asked, Cell.txt is not touched, and
// nothing waits for a key.
struct OptionCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // a prefix of standard output
  std::string err;
};

std::vector<OptionCase> option_cases() {
  const std::string bad = "; try 'cellgrid --help'\n";
  return {
      {{"--help"}, 0, "Usage: cellgrid [--help | --version]\n", ""},
      {{"--version"}, 0, std::string("cellgrid ") + CELLGRID_VERSION + "\n", ""},
      {{"--version", "--help"}, 0, "Usage: cellgrid", ""},
      {{"-h"}, 2, "", "cellgrid: unknown argument '-h'" + bad},
      {{"5"}, 2, "", "cellgrid: unknown argument '5'" + bad},
      {{"--help", "extra"}, 2, "", "cellgrid: unknown argument 'extra'" + bad},
      {{""}, 2, "", "cellgrid: unknown argument ''" + bad},
  };
}

TEST_F(CellgridTest, Options) {
  for (const OptionCase& c : option_cases()) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    write_file(cell_file(), kEarlier);
    RunOptions options;
    options.input = "3 1\n";
    const RunResult result = run_piped(command(target.program, c.args), folder_.string(), options);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out.substr(0, text(c.out).size()), text(c.out));
    if (c.status == 2) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, text(c.err));
    EXPECT_EQ(read_file(cell_file()), kEarlier);
  }
  const RunResult help = run_piped(command(target.program, {"--help"}), folder_.string(), {});
  for (const char* topic : {"standard input", "Cell.txt", "Exit status", "--version"})
    EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
}

// Nobody can press a key on a pipe, so the run ends without waiting for one.
TEST_F(CellgridTest, NoPauseWhenInputIsNotATerminal) {
  RunOptions options;
  options.keep_input_open = true;
  options.timeout = 30s;
  const RunResult result = run("2 1\n", options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt + kClosing));
  EXPECT_EQ(result.exit_code, 0);
}

// The POSIX terminal, byte for byte on a pseudo-terminal: termios, signals,
// TERM and the program's own prompt and escape sequences. A Windows console
// has none of these; it is tested on its screen, in CellgridScreenTest.
class CellgridTerminalTest : public CellgridTest {
 protected:
  void SetUp() override {
    if (target.windows)
      GTEST_SKIP() << "POSIX terminal (termios, signals, TERM): Windows has a console instead";
    CellgridTest::SetUp();
  }
};

bool same_settings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

const char kPausePrompt[] = "Press any key to continue . . . ";
// As a screen shows it, without the trailing space.
const char kPauseOnScreen[] = "Press any key to continue . . .";

TEST_F(CellgridTerminalTest, PauseWaitsForAFreshKeyAfterTheClosingMessage) {
  PtyRun session(command(target.program), folder_.string());
  const struct termios before = session.settings();
  ASSERT_TRUE(session.read_until("Input count of cells: \r\n", 10s)) << session.screen();
  session.type("3\n2\n");  // the Enter after the choice must not end the pause
  ASSERT_TRUE(session.read_until(kPausePrompt, 10s)) << session.screen();
  session.read_for(300ms);
  EXPECT_TRUE(session.running()) << "the pause did not wait";
  EXPECT_NE(session.screen().find(std::string("Open the file Cell\r\n") + kPausePrompt),
            std::string::npos)
      << session.screen();
  session.type("x");
  const RunResult result = session.wait(10s);
  EXPECT_EQ(result.exit_code, 0);
  // The key is not echoed: the prompt is followed by the newline only.
  const std::string screen = session.screen();
  EXPECT_EQ(screen.substr(screen.size() - (sizeof kPausePrompt - 1) - 2),
            std::string(kPausePrompt) + "\r\n");
  EXPECT_TRUE(same_settings(session.settings(), before));
  EXPECT_EQ(read_file(cell_file()), switching_grid(3, target_draws(9)));
}

TEST_F(CellgridTerminalTest, ErrorsPauseToo) {
  PtyRun session(command(target.program), folder_.string());
  session.type("-1\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, 10s)) << session.screen();
  EXPECT_NE(session.screen().find("cellgrid: the count of cells is negative"), std::string::npos);
  session.type(" ");
  EXPECT_EQ(session.wait(10s).exit_code, 1);
}

TEST_F(CellgridTerminalTest, SignalDuringThePauseRestoresTheTerminal) {
  for (const char* stop : {"\x03", "\x1c"}) {  // Ctrl-C, Ctrl-backslash
    PtyRun session(command(target.program), folder_.string());
    const struct termios before = session.settings();
    session.type("1 1\n");
    ASSERT_TRUE(session.read_until(kPausePrompt, 10s)) << session.screen();
    session.read_for(100ms);
    session.type(stop);
    const RunResult result = session.wait(10s);
    EXPECT_EQ(result.term_signal, stop[0] == '\x03' ? SIGINT : SIGQUIT);
    EXPECT_TRUE(same_settings(session.settings(), before));
  }
}

// Cell.txt as a named pipe that is read only after a delay: a run that lasts
// as long as the test wants, however fast the machine. Gives the bytes read.
class SlowReader {
 public:
  // Reads nothing for delay, then a chunk at a time, each after pace.
  SlowReader(const fs::path& fifo, std::chrono::milliseconds delay,
             std::chrono::milliseconds pace = 0ms) {
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Opening for reading without waiting lets the program's open go through.
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    thread_ = std::thread([this, delay, pace] {
      std::this_thread::sleep_for(delay);
      char chunk[65536];
      for (;;) {
        std::this_thread::sleep_for(pace);
        struct pollfd ready = {fd_, POLLIN, 0};
        poll(&ready, 1, 100);
        const ssize_t got = read(fd_, chunk, sizeof chunk);
        if (got > 0) bytes_ += size_t(got);
        if (got == 0 && writer_seen_) break;  // the program has closed the file
        if (got > 0) writer_seen_ = true;
      }
    });
  }
  ~SlowReader() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  size_t finish() {
    thread_.join();
    return bytes_;
  }

 private:
  int fd_ = -1;
  std::thread thread_;
  size_t bytes_ = 0;
  bool writer_seen_ = false;
};

// The progress line is drawn on the line below the cursor and erased there,
// the cursor saved and restored around it: index down and up (a scroll at the
// bottom of the screen), save, down, start of line, the text, clear to the
// end of the screen, restore.
const char kProgressStart[] = "\033D\033M\0337\033[B\rWriting Cell.txt: ";
const char kProgressErase[] = "\0337\033[B\r\033[J\0338";

TEST_F(CellgridTerminalTest, LongRunShowsProgressAndErasesItBeforeTheClosingMessage) {
  const int n = 2000;
  SlowReader reader(cell_file(), 1500ms);
  PtyRun session(command(target.program), folder_.string());
  session.type(std::to_string(n) + " 2\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, 60s)) << session.screen();
  session.type("x");
  EXPECT_EQ(session.wait(10s).exit_code, 0);
  EXPECT_EQ(reader.finish(), size_t(n) * (n + 2));

  const std::string screen = session.screen();
  const size_t first = screen.find(kProgressStart);
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_TRUE(std::regex_search(screen.substr(first),
                                std::regex("^\033D\033M\0337\033\\[B\rWriting Cell\\.txt: "
                                           "[0-9]+% \\([0-9]+ of 2000 rows\\)\033\\[J\0338")))
      << screen;
  // Nothing but the erasure comes between the last line drawn and the message.
  const size_t closing = screen.find("Open the file Cell\r\n");
  ASSERT_NE(closing, std::string::npos) << screen;
  const size_t last_end = screen.rfind("\033[J\0338", closing - sizeof kProgressErase + 1);
  ASSERT_NE(last_end, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(last_end + 5, closing - last_end - 5), kProgressErase) << screen;
}

TEST_F(CellgridTerminalTest, EveryEndingSignalAtThePauseRestoresTheTerminal) {
  for (int signal_number : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGQUIT,
                            SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(signal_number));
    PtyRun session(command(target.program), folder_.string());
    const struct termios before = session.settings();
    session.type("1 1\n");
    ASSERT_TRUE(session.read_until(kPausePrompt, 10s)) << session.screen();
    kill(session.pid(), signal_number);
    const RunResult result = session.wait(10s);
    EXPECT_EQ(result.term_signal, signal_number);
    EXPECT_TRUE(same_settings(session.settings(), before));
  }
}

// A background job's SIGINT is ignored from the start, and stays so at the pause.
TEST_F(CellgridTerminalTest, SignalIgnoredAtTheStartStaysIgnored) {
  PtyRun session(command(target.program), folder_.string(), "xterm", {SIGINT});
  session.type("1 1\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, 10s)) << session.screen();
  kill(session.pid(), SIGINT);
  session.read_for(300ms);
  EXPECT_TRUE(session.running()) << "SIGINT ended the run";
  session.type("x");
  EXPECT_EQ(session.wait(10s).exit_code, 0);
}

bool waits_for_a_key(const struct termios& settings) {
  return !(settings.c_lflag & ECHO) && !(settings.c_lflag & ICANON);
}

bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Tests of what stays on the screen, in tmux.
// The pause: ours on POSIX, the command processor's on Windows, whose words
// are its own. Either begins so.
const char kAnyPause[] = "Press any key";

// Tests of what stays on the screen, in tmux; a Windows program run there by
// Wine gets a console of its own.
class CellgridScreenTest : public CellgridTest {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    CellgridTest::SetUp();
  }
  // The program as a command line for the pane's shell.
  static std::string program_line() {
    std::string line;
    for (const std::string& word : command(target.program)) line += "'" + word + "' ";
    return line;
  }

  // The screen once it has stopped changing.
  static std::string settled(TmuxPane& pane) {
    std::string screen = pane.screen();
    for (;;) {
      std::this_thread::sleep_for(200ms);
      std::string again = pane.screen();
      if (again == screen) return screen;
      screen = again;
    }
  }
};

// Ctrl-Z at the pause in a shell with job control, then fg: the shell gets
// its terminal back, and the pause its own mode and a fresh key.
TEST_F(CellgridScreenTest, StopAndContinueAtThePause) {
  if (target.windows) GTEST_SKIP() << "Windows has no job control: Ctrl-Z stops nothing there";
  TmuxPane pane("env PS1='ready$ ' dash -i", folder_.string(), 120, 30);
  ASSERT_TRUE(pane.wait_for("ready$", 10s)) << pane.screen();
  const struct termios shell = pane.settings();
  pane.type(target.program);
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for("Input count of cells:", 10s)) << pane.screen();
  pane.type("1 1");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for(kPauseOnScreen, 10s)) << pane.screen();
  ASSERT_TRUE(wait_until([&] { return waits_for_a_key(pane.settings()); }, 10s));

  pane.press("C-z");
  ASSERT_TRUE(pane.wait_for("Stopped", 10s)) << pane.screen();
  EXPECT_TRUE(same_settings(pane.settings(), shell));
  pane.type("echo typed-while-stopped");
  pane.press("Enter");
  // Echoed as typed, then printed by echo.
  ASSERT_TRUE(pane.wait_for("ready$ echo typed-while-stopped\ntyped-while-stopped", 10s))
      << pane.screen();

  pane.type("fg");
  pane.press("Enter");
  ASSERT_TRUE(wait_until([&] { return waits_for_a_key(pane.settings()); }, 10s)) << pane.screen();
  pane.type("x");
  ASSERT_TRUE(wait_until([&] { return same_settings(pane.settings(), shell); }, 10s))
      << pane.screen();
  pane.type("echo status=$?");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for("status=0", 10s)) << pane.screen();
  EXPECT_EQ(pane.screen().find("\nx"), std::string::npos) << "the key was echoed\n"
                                                          << pane.screen();
}

// The same dialogue, once with a long run that shows the progress line and
// once with a short one: the screens must be the same.
TEST_F(CellgridScreenTest, LongRunLeavesTheScreenOfAShortOne) {
  struct Case {
    int width;
    bool one_line;
  };
  for (const Case c : {Case{30, true}, Case{30, false}, Case{120, true}, Case{120, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + " columns, replies on " +
                 (c.one_line ? "one line" : "two lines"));
    std::string screens[2];
    for (const bool long_run : {true, false}) {
      SCOPED_TRACE(long_run ? "long run" : "short run");
      fs::remove(cell_file());
      std::optional<SlowReader> reader;
      // Slow enough that the progress line stays for a while.
      if (long_run) reader.emplace(cell_file(), 1500ms, 10ms);
      // A short pane, so that the dialogue reaches its bottom and scrolls.
      TmuxPane pane(program_line(), folder_.string(), c.width, 6);
      ASSERT_TRUE(pane.wait_for("Input count of cells:", 10s)) << pane.screen();
      if (c.one_line) {
        pane.type("2000 2");
        pane.press("Enter");
      } else {
        pane.type("2000");
        pane.press("Enter");
        ASSERT_TRUE(pane.wait_for("Your choose:", 10s)) << pane.screen();
        pane.type("2");
        pane.press("Enter");
      }
      if (long_run) {
        ASSERT_TRUE(pane.wait_for("Writing Cell.txt", 10s)) << pane.screen();
        const std::string during = pane.screen();
        // One line, within the width, shown once.
        const size_t at = during.find("Writing Cell.txt");
        const size_t end = during.find('\n', at);
        EXPECT_LT(end - at, size_t(c.width)) << during;
        EXPECT_EQ(during.find("Writing", at + 1), std::string::npos) << during;
        EXPECT_NE(during.find("Your choose:"), std::string::npos) << during;
      }
      ASSERT_TRUE(pane.wait_for("Press any key", 60s)) << pane.screen();
      screens[long_run ? 0 : 1] = settled(pane);
      pane.type("x");
      EXPECT_EQ(pane.wait_for_exit(10s), 0) << pane.screen();
      if (reader) {
        EXPECT_EQ(reader->finish(), size_t(2000) * (target.windows ? 2003 : 2002));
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
  SlowReader reader(cell_file(), 1200ms, 30ms);
  TmuxPane pane(program_line(), folder_.string(), 120, 10);
  ASSERT_TRUE(pane.wait_for("Input count of cells:", 10s)) << pane.screen();
  pane.type("2000 2");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for("Writing Cell.txt", 10s)) << pane.screen();
  pane.resize(30, 10);
  std::this_thread::sleep_for(500ms);
  const std::string narrowed = pane.screen();
  std::istringstream rows(narrowed);
  std::vector<std::string> progress_rows;
  for (std::string row; std::getline(rows, row);)
    if (row.find("rows") != std::string::npos || row.find("Writing") != std::string::npos)
      progress_rows.push_back(row);
  ASSERT_EQ(progress_rows.size(), 1u) << narrowed;
  EXPECT_LT(progress_rows[0].size(), 30u) << narrowed;
  ASSERT_TRUE(pane.wait_for(kAnyPause, 60s)) << pane.screen();
  EXPECT_EQ(pane.screen().find("rows"), std::string::npos) << pane.screen();
  pane.type("x");
  EXPECT_EQ(pane.wait_for_exit(10s), 0);
  EXPECT_EQ(reader.finish(), size_t(2000) * 2002);
}

// Ctrl-C (and on POSIX Ctrl-\\) during a long run: the line goes before the
// run ends, and the grid is cut short.
TEST_F(CellgridScreenTest, SignalDuringALongRunErasesTheProgressLine) {
  std::vector<std::string> keys = {"C-c"};
  if (!target.windows) keys.push_back("C-\\");  // a Windows console has no quit key
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    fs::remove(cell_file());
    SlowReader reader(cell_file(), 1500ms, 10ms);
    TmuxPane pane(program_line(), folder_.string(), 60, 10);
    ASSERT_TRUE(pane.wait_for("Input count of cells:", 10s)) << pane.screen();
    pane.type("2000 2");
    pane.press("Enter");
    ASSERT_TRUE(pane.wait_for("Writing Cell.txt", 10s)) << pane.screen();
    pane.press(key);
    const int status = pane.wait_for_exit(10s);
    // Windows ends a program on Ctrl-C with its own status; Wine's is 0.
    if (!target.windows) {
      EXPECT_EQ(status, 128 + (key == "C-c" ? SIGINT : SIGQUIT));
    }
    EXPECT_NE(status, -1);
    EXPECT_LT(reader.finish(), size_t(2000) * (target.windows ? 2003 : 2002));
    const std::string screen = pane.screen();
    EXPECT_EQ(screen.find("Writing"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Your choose:"), std::string::npos) << screen;
  }
}

TEST_F(CellgridScreenTest, PauseComesAfterTheClosingMessageAndWaits) {
  TmuxPane pane(program_line(), folder_.string(), 80, 24);
  ASSERT_TRUE(pane.wait_for("Input count of cells:", 20s)) << pane.screen();
  pane.type("3 2");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for(kAnyPause, 20s)) << pane.screen();
  EXPECT_NE(pane.screen().find("Open the file Cell\nPress any key"), std::string::npos)
      << pane.screen();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(pane.screen().find("Pane is dead"), std::string::npos) << "the pause did not wait";
  pane.type("x");
  EXPECT_EQ(pane.wait_for_exit(20s), 0) << pane.screen();
  EXPECT_EQ(read_file(cell_file()), text(switching_grid(3, target_draws(9))));
}

TEST_F(CellgridScreenTest, ErrorsPauseToo) {
  struct Case {
    const char* name;
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"a bad count", "-1", "cellgrid: the count of cells is negative"},
      {"a grid too large", "3000000 1", "cellgrid: Cell.txt: the grid needs"},
      {"a failed write", "3 1", "cellgrid: Cell.txt: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cell_file());
    if (std::string(c.name) == "a failed write") fs::create_symlink("/dev/full", cell_file());
    TmuxPane pane(program_line(), folder_.string(), 100, 24);
    ASSERT_TRUE(pane.wait_for("Input count of cells:", 20s)) << pane.screen();
    pane.type(c.input);
    pane.press("Enter");
    ASSERT_TRUE(pane.wait_for(kAnyPause, 20s)) << pane.screen();
    EXPECT_NE(pane.screen().find(c.message), std::string::npos) << pane.screen();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pane.screen().find("Pane is dead"), std::string::npos) << "the pause did not wait";
    pane.type("x");
    EXPECT_EQ(pane.wait_for_exit(20s), 1) << pane.screen();
  }
}

// Ctrl-C at the pause ends the run, and the terminal is as it was. A shell
// in the pane notes the terminal's settings before and after (its trap is a
// handler, so the program starts with Ctrl-C at its default).
TEST_F(CellgridScreenTest, CtrlCAtThePause) {
  TmuxPane pane(
      "stty -g > before; trap : INT; " + program_line() + "; echo $? > status; stty -g > after",
      folder_.string(), 80, 24);
  ASSERT_TRUE(pane.wait_for("Input count of cells:", 20s)) << pane.screen();
  pane.type("3 1");
  pane.press("Enter");
  ASSERT_TRUE(pane.wait_for(kAnyPause, 20s)) << pane.screen();
  std::this_thread::sleep_for(300ms);
  pane.press("C-c");
  EXPECT_NE(pane.wait_for_exit(20s), -1) << pane.screen();
  const std::optional<std::string> status = read_file(folder_ / "status");
  ASSERT_TRUE(status) << pane.screen();
  // SIGINT on POSIX; the command processor's pause just ends on Windows.
  EXPECT_EQ(*status, target.windows ? "0\n" : "130\n");
  EXPECT_EQ(read_file(folder_ / "after"), read_file(folder_ / "before"));
}

TEST_F(CellgridScreenTest, OptionsDoNotPause) {
  for (const OptionCase& c : option_cases()) {
    SCOPED_TRACE(c.args[0]);
    std::string line = program_line();
    for (const std::string& arg : c.args) line += "'" + arg + "' ";
    TmuxPane pane(line, folder_.string(), 100, 40);
    EXPECT_EQ(pane.wait_for_exit(20s), c.status) << pane.screen();
    EXPECT_EQ(pane.screen().find(kAnyPause), std::string::npos) << pane.screen();
  }
  EXPECT_FALSE(fs::exists(cell_file()));
}

TEST_F(CellgridTerminalTest, NoProgressOnADumbTerminal) {
  SlowReader reader(cell_file(), 1500ms);
  PtyRun session(command(target.program), folder_.string(), "dumb");
  session.type("2000 2\n");
  ASSERT_TRUE(session.read_until(kPausePrompt, 60s)) << session.screen();
  session.type("x");
  EXPECT_EQ(session.wait(10s).exit_code, 0);
  reader.finish();
  EXPECT_EQ(session.screen().find("Writing Cell.txt"), std::string::npos) << session.screen();
}

TEST_F(CellgridTest, NoProgressWhenStandardErrorIsNotATerminal) {
  SlowReader reader(cell_file(), 1500ms);
  const RunResult result = run("2000 2\n");
  EXPECT_EQ(reader.finish(), size_t(2000) * 2002 + (target.windows ? 2000 : 0));
  EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt + kClosing));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* flag) -> std::optional<std::string> {
      const std::string prefix = std::string(flag) + "=";
      if (arg.compare(0, prefix.size(), prefix) == 0) return arg.substr(prefix.size());
      return std::nullopt;
    };
    if (auto program = value("--program"))
      target.program = *program;
    else if (auto draws = value("--draws"))
      target.draws = *draws;
    else if (auto emulator = value("--emulator"))
      target.emulator = *emulator;
    else if (arg == "--windows")
      target.windows = true;
    else {
      std::fprintf(stderr, "cellgrid_test: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!GTEST_FLAG_GET(list_tests) && (target.program.empty() || target.draws.empty())) {
    std::fprintf(stderr, "cellgrid_test: --program and --draws are needed\n");
    return 2;
  }
  if (!target.program.empty()) target.program = fs::absolute(target.program).string();
  if (!target.draws.empty()) target.draws = fs::absolute(target.draws).string();
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
