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
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process.h"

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
  for (int n : {1, 2, 5, 40}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const RunResult result = run(std::to_string(n) + "\n2\n");
    EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt + kClosing));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file(cell_file()), text(switching_grid(n, target_draws(size_t(n) * n))));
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
  const std::uint64_t n = std::uint64_t(std::sqrt(double(free_bytes))) + 1000;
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

// The terminal tests need a POSIX program: a console under an emulator is another matter.
class CellgridTerminalTest : public CellgridTest {
 protected:
  void SetUp() override {
    if (target.windows) GTEST_SKIP() << "terminal behaviour is tested on POSIX builds";
    CellgridTest::SetUp();
  }
};

bool same_settings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

const char kPausePrompt[] = "Press any key to continue . . . ";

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
  SlowReader(const fs::path& fifo, std::chrono::milliseconds delay) {
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Opening for reading without waiting lets the program's open go through.
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    thread_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      char chunk[65536];
      for (;;) {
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

const char kProgressText[] = "\rWriting Cell.txt: ";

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
  const size_t first = screen.find(kProgressText);
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_NE(screen.find("% (", first), std::string::npos) << screen;
  // The last line drawn is blanked out with spaces as wide as itself, and
  // then the dialogue goes on where it was.
  const size_t closing = screen.find("Open the file Cell\r\n");
  ASSERT_NE(closing, std::string::npos) << screen;
  const size_t last = screen.rfind(kProgressText, closing);
  const size_t line_end = screen.find('\r', last + 1);
  ASSERT_LT(line_end, closing) << screen;
  EXPECT_EQ(screen.substr(line_end, closing - line_end),
            "\r" + std::string(line_end - last - 1, ' ') + "\r")
      << screen;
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
