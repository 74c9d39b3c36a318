// The end-to-end tests' shared part and their entry. Flags name the program
// and the platform it is built for:
//   --program=PATH    cellgrid as built
//   --draws=PATH      the draws helper built for the same platform
//   --hold=PATH       the holder of Cell.txt built for the same platform
//   --emulator=CMD    runs these, for a program built for another platform
//   --windows         the program is built for Windows: text ends lines in CR LF
//   --native=PATH     cellgrid built for this machine, beside one for another
#include "e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "rule_in_words.h"

// Turns the command line into the one global target, then runs the tests against that program as a
// separate process. main fills target before RUN_ALL_TESTS, and the helpers read it at each call
// to build command lines, expected texts and file sizes, so a helper called earlier sees only
// defaults. Expected grids are made with LF line ends and go through text() to match the target's
// bytes. The remaining helpers hold a test's surroundings still: a temporary folder, file locks, a
// slow pipe reader, memory limits and waits.
Target target;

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

std::vector<std::string> command(const std::string& program, std::vector<std::string> args) {
  std::vector<std::string> argv;
  if (!target.emulator.empty()) argv.push_back(target.emulator);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string shell_words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += "'" + word + "' ";
  return line;
}

std::vector<std::string> native_command() { return {target.native}; }

RunResult run_with(const fs::path& folder, const std::vector<std::string>& args,
                   const std::string& input) {
  RunOptions options;
  options.input = input;
  return run_piped(command(target.program, args), folder.string(), options);
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  // An empty file inserts nothing and yields an empty string, which callers can tell from the
  // nullopt of a file that does not open.
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

int lock_whole_file(const fs::path& path, short type) {
  // A read lock needs a descriptor open for reading and a write lock one open for writing, or
  // fcntl refuses it.
  const int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
  struct flock whole = {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  // F_SETLK fails at once on a conflicting lock instead of waiting. The zeroed l_start and l_len
  // cover the file from its first byte to its end, however far it grows. The caller owns the
  // descriptor, and closing any descriptor of this file in the process drops the lock.
  if (fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The first count draws of the target's own generator.
std::vector<int> target_draws(size_t count, std::optional<std::uint32_t> seed) {
  std::vector<std::string> args = {std::to_string(count)};
  if (seed) args.push_back(std::to_string(*seed));
  const RunResult result = run_piped(command(target.draws, args), ".", {});
  std::vector<int> draws;
  // Keeping only the digits 0 to 2 skips separators and either kind of line end.
  for (char c : result.out)
    if (c >= '0' && c <= '2') draws.push_back(c - '0');
  EXPECT_EQ(draws.size(), count) << "draws helper: " << result.err;
  return draws;
}

// Each of n rows has n + 1 digits and its line end: n = 3 gives 3 * 5 = 15 bytes, or 3 * 6 = 18
// with CR LF.
std::uintmax_t grid_bytes(std::int64_t n) {
  return std::uintmax_t(n) * std::uintmax_t(n + (target.windows ? 3 : 2));
}

std::string switching_grid(int n, const std::vector<int>& draws) {
  return in_words::switching_grid(n, draws);
}

std::string zero_grid(int n) {
  std::string grid;
  for (int k = 0; k < n; ++k) grid += std::string(size_t(n) + 1, '0') + "\n";
  return grid;
}

// A folder of each test's own, under TMPDIR where it is set, so that two
// runs of the suite at once never meet.
void CellgridTest::SetUp() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/cellgrid-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
  folder_ = pattern;
}

void CellgridTest::TearDown() { fs::remove_all(folder_); }

RunResult CellgridTest::run(const std::string& input, RunOptions options) const {
  options.input = input;
  return run_piped(command(target.program), folder_.string(), options);
}

SlowReader::SlowReader(const fs::path& fifo, std::chrono::milliseconds delay,
                       std::chrono::milliseconds pace) {
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Opening for reading without waiting lets the program's open go through.
  fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  thread_ = std::thread([this, delay, pace] {
    // The delay counts from the program's first write, not from the start of
    // a program that a busy machine may take seconds to start.
    for (;;) {
      struct pollfd ready = {fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN)) break;
      if (abandoned_) return;
    }
    std::this_thread::sleep_for(delay);
    char chunk[65536];
    for (;;) {
      if (!released_) std::this_thread::sleep_for(pace);
      struct pollfd ready = {fd_, POLLIN, 0};
      poll(&ready, 1, 100);
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got > 0) bytes_ += size_t(got);
      if (got == 0 && writer_seen_) break;  // the program has closed the file
      if (got > 0) writer_seen_ = true;
      if (got <= 0 && abandoned_) break;
    }
  });
}

// The flag must be set before the join, or the thread might never end, and the descriptor closed
// after it, as the thread still reads from it. A delay already begun is slept out in full.
SlowReader::~SlowReader() {
  abandoned_ = true;
  if (thread_.joinable()) thread_.join();
  close(fd_);
}

// Call this once at most: a second join throws. After the join the count is final.
size_t SlowReader::finish() {
  thread_.join();
  return bytes_;
}

// from must be below kMost, so that coarse has at least one entry when its last is examined.
void scan_memory_limits(unsigned long from,
                        const std::function<UnderLimit(unsigned long)>& run_at) {
  constexpr unsigned long kCoarse = 256ul << 10, kPage = 4096, kMost = 512ul << 20;
  std::vector<std::pair<unsigned long, UnderLimit>> coarse;
  for (unsigned long limit = from; limit < kMost; limit += kCoarse) {
    coarse.emplace_back(limit, run_at(limit));
    // A fatal failure inside run_at returns only from the function it occurs in, so the scan has
    // to look for it here.
    if (coarse.back().second == UnderLimit::kDone || ::testing::Test::HasFatalFailure()) break;
  }
  ASSERT_EQ(coarse.back().second, UnderLimit::kDone) << "no limit below " << kMost << " sufficed";
  for (size_t i = 1; i < coarse.size(); ++i) {
    // Only neighbours that differ are refined. If 1048576 was refused and 1310720 was done, the
    // pages from 1052672 to 1306624 are tried, 63 runs. A change that reverts within one coarse
    // step goes unnoticed.
    if (coarse[i - 1].second == coarse[i].second) continue;
    for (unsigned long limit = coarse[i - 1].first + kPage; limit < coarse[i].first;
         limit += kPage) {
      run_at(limit);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

bool same_settings(const struct termios& a, const struct termios& b) {
  // Comparing by field keeps padding bytes out of the result.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool waits_for_a_key(const struct termios& settings) {
  return !(settings.c_lflag & ECHO) && !(settings.c_lflag & ICANON);
}

bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so it is tried once even with a zero timeout and
  // once more after the last sleep.
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<OptionCase> option_cases() {
  const std::string not_a_count =
      ": the count of cells is not a whole number; expected a whole number from 0 to 2147483647";
  return {
      {{"--help"},
       0,
       "Usage: cellgrid [--seed S] [--output FILE | -o FILE] [--rows FIRST:END]\n"
       "                [--resume] [--in-place] [--quiet] [N CHOICE]\n"
       "       cellgrid --picture [--fit S] [--quiet] [GRID [PICTURE]]\n"
       "       cellgrid --help | --version\n",
       ""},
      {{"--version"}, 0, std::string("cellgrid ") + CELLGRID_VERSION + "\n", ""},
      {{"--version", "--help"}, 0, "Usage: cellgrid", ""},
      // --help, then --version, before --picture, in any order.
      {{"--picture", "--version"}, 0, std::string("cellgrid ") + CELLGRID_VERSION + "\n", ""},
      {{"--version", "--picture"}, 0, std::string("cellgrid ") + CELLGRID_VERSION + "\n", ""},
      {{"--help", "--picture", "a.txt"}, 0, "Usage: cellgrid", ""},
      {{"--picture", "a.txt", "a.png", "--help"}, 0, "Usage: cellgrid", ""},
      {{"-h"}, 0, "Usage: cellgrid", ""},
      {{"/?"},
       target.windows ? 0 : 2,
       target.windows ? "Usage: cellgrid" : "",
       target.windows ? "" : "cellgrid: /?" + not_a_count + kTryHelp},
      {{"5"}, 2, "", "cellgrid: the count of cells 5 needs a choice after it, 1 or 2" + kTryHelp},
      {{"--help", "extra"}, 2, "", "cellgrid: extra" + not_a_count + kTryHelp},
      // The first word at fault is named, not a third after it.
      {{"/o", "x.txt", "3", "1"}, 2, "", "cellgrid: /o" + not_a_count + kTryHelp},
      {{""}, 2, "", "cellgrid: unknown argument ''" + kTryHelp},
      {{"--picture", "a.txt", "a.png", "more"},
       2,
       "",
       "cellgrid: unknown argument 'more'" + kTryHelp},
  };
}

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
    else if (auto hold = value("--hold"))
      target.hold = *hold;
    else if (auto count_malloc = value("--count-malloc"))
      target.count_malloc = *count_malloc;
    else if (auto native = value("--native"))
      target.native = *native;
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
  for (std::string* path : {&target.draws, &target.hold, &target.native, &target.count_malloc})
    if (!path->empty()) *path = fs::absolute(*path).string();
  signal(SIGPIPE, SIG_IGN);
  // The progress line starts and redraws sooner than a person's run has it,
  // so that a run need last only a little to show it (kPastTheProgressStart).
  setenv("CELLGRID_PROGRESS_START_MS", "100", 0);
  setenv("CELLGRID_PROGRESS_EVERY_MS", "20", 0);
  return RUN_ALL_TESTS();
}
