// The program and the disk: the room the grid needs where Cell.txt really
// lands, a disk that fills, a held file and the file size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "disk_runs.h"
#include "e2e.h"

namespace {

// The refusal of a grid too large for the free room of its disk, FILE a
// pattern: the bytes it needs, exactly and as `readable` says them, and the
// bytes free.
std::regex no_room_for(const std::string& file, const std::string& bytes,
                       const std::string& readable) {
  return std::regex("cellgrid: " + file + ": the grid needs " + bytes + " bytes \\(" +
                    std::regex_replace(readable, std::regex("\\."), "\\.") + "\\), but only " +
                    kFreeBytes + " are free" + text("\n"));
}

TEST_F(CellgridTest, GridTooLargeForTheDiskIsRefused) {
  struct Case {
    const char* count;
    const char* needed_lf;
    const char* needed_crlf;
    const char* readable;
  };
  const Case cases[] = {
      {"2147483647", "4611686018427387903", "4611686020574871550", "4.0 EiB"},
      {"3000000", "9000006000000", "9000009000000", "8.2 TiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    write_file(cell_file(), kEarlier);
    for (const char* choice : {"1", "2"}) {
      const RunResult result = run(std::string(c.count) + "\n" + choice + "\n");
      EXPECT_EQ(result.out, text(std::string(kCountPrompt) + kChoicePrompt));
      const std::string needed = target.windows ? c.needed_crlf : c.needed_lf;
      EXPECT_TRUE(std::regex_match(result.err, no_room_for("Cell\\.txt", needed, c.readable)))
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
  const std::uint64_t needed = grid_bytes(std::int64_t(n));
  { std::ofstream sparse(cell_file(), std::ios::binary); }
  fs::resize_file(cell_file(), 2 * needed);
  const RunResult result = run(std::to_string(n) + " 1\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cellgrid: Cell.txt: the grid needs " + std::to_string(needed)),
            std::string::npos)
      << result.err;
  EXPECT_EQ(fs::file_size(cell_file()), 2 * needed);
}

// Under Wine a link made here is the file it leads to, and a link to a file
// not there yet is no file at all: a Windows program cannot tell where it
// leads. Windows itself has no such links in a plain folder.
bool skip_links_to_nothing() { return target.windows; }

TEST_F(SmallDiskTest, RoomIsMeasuredWhereTheLinkLeads) {
  if (!mount_disk("1m")) GTEST_SKIP() << reason_;
  const std::string old_grid = "an old grid on the small disk\n";
  write_file(disk_ / "grid.txt", old_grid);
  fill_disk();
  const std::regex refused = no_room_for("Cell\\.txt", std::to_string(grid_bytes(2000)), "3.8 MiB");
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
  struct Case {
    const char* name;
    std::optional<std::string> old_grid;  // nullopt: the link leads to no file yet
  };
  for (const Case& c : {Case{"grid.txt", kEarlier}, Case{"not-there-yet.txt", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    if (!c.old_grid && skip_links_to_nothing()) continue;
    const fs::path grid = folder_ / "roomy" / c.name;
    if (c.old_grid) write_file(grid, *c.old_grid);
    fs::remove(disk_ / "Cell.txt");
    fs::create_symlink(grid, disk_ / "Cell.txt");
    const RunResult result = run_in(disk_, "2000 1\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(read_file(grid) == text(zero_grid(2000))) << "the grid behind the link differs";
  }
}

// The old file's blocks, given back when it is emptied, count as room for
// the grid that replaces it.
TEST_F(SmallDiskTest, OldGridsBlocksAreRoomForTheNewOne) {
  if (!mount_disk("2m")) GTEST_SKIP() << reason_;
  // The file is emptied in place, so its blocks come back whatever its
  // links: a second name for it is emptied with it.
  for (const bool second_link : {false, true}) {
    SCOPED_TRACE(second_link ? "a second link to the old grid" : "the old grid's one link");
    fs::remove(disk_ / "filler");
    fs::remove(disk_ / "other-name");
    write_file(disk_ / "Cell.txt", std::string(1536 * 1024, '0'));
    if (second_link) fs::create_hard_link(disk_ / "Cell.txt", disk_ / "other-name");
    fill_disk();
    const RunResult result = run_in(disk_, "1000 1\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(read_file(disk_ / "Cell.txt") == text(zero_grid(1000)));
  }
}

// Rows of a grid need the room of those rows alone: on a disk of 2 MiB the
// grid of 2000 cells (4 MB) is refused, half of its rows are written, and
// the refusal names the bytes the rows need.
TEST_F(SmallDiskTest, RowsNeedTheRoomOfThoseRows) {
  if (!mount_disk("2m")) GTEST_SKIP() << reason_;
  const std::uintmax_t line = grid_bytes(2000) / 2000;
  const auto needs = [](std::uintmax_t bytes) {
    return no_room_for("[A-Za-z]+\\.txt", std::to_string(bytes), "3.8 MiB");
  };
  const RunResult whole =
      run_piped(command(target.program, {"2000", "2"}), disk_.string(), RunOptions{});
  EXPECT_EQ(whole.exit_code, 1);
  EXPECT_TRUE(std::regex_match(whole.err, needs(2000 * line))) << whole.err;
  const RunResult half = run_piped(command(target.program, {"--rows", "1000:", "2000", "2"}),
                                   disk_.string(), RunOptions{});
  EXPECT_EQ(half.exit_code, 0) << half.err;
  const RunResult all =
      run_piped(command(target.program, {"-o", "-", "2000", "2"}), folder_.string(), RunOptions{});
  EXPECT_TRUE(read_file(disk_ / "Cell.txt") == all.out.substr(all.out.size() / 2));
  const RunResult too_many =
      run_piped(command(target.program, {"--rows", "1:", "-o", "more.txt", "2000", "2"}),
                disk_.string(), RunOptions{});
  EXPECT_EQ(too_many.exit_code, 1);
  EXPECT_TRUE(std::regex_match(too_many.err, needs(1999 * line))) << too_many.err;
}

// A new -o FILE is measured on the disk it lands on, not on the current
// folder's: from the command line and through the dialogue alike.
TEST_F(SmallDiskTest, NewOutputFileIsMeasuredOnItsOwnDisk) {
  if (!mount_disk("1m")) GTEST_SKIP() << reason_;
  fill_disk();
  fs::create_directory(folder_ / "roomy");
  const std::regex refused =
      no_room_for("small/new\\.txt", std::to_string(grid_bytes(2000)), "3.8 MiB");
  struct Case {
    const char* name;
    fs::path cwd;
    std::vector<std::string> args;
    std::string input;
    bool fits;
  };
  const Case cases[] = {
      {"onto the full disk", folder_, {"-o", "small/new.txt", "2000", "1"}, "", false},
      {"onto it through the dialogue", folder_, {"-o", "small/new.txt"}, "2000 1\n", false},
      {"from it onto a roomy one", disk_, {"-o", "../roomy/new.txt", "2000", "1"}, "", true},
      {"from it through the dialogue", disk_, {"-o", "../roomy/new.txt"}, "2000 1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / "roomy" / "new.txt");
    RunOptions options;
    options.input = c.input;
    const RunResult result = run_piped(command(target.program, c.args), c.cwd.string(), options);
    if (c.fits) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_TRUE(read_file(folder_ / "roomy" / "new.txt") == text(zero_grid(2000)));
    } else {
      EXPECT_TRUE(std::regex_match(result.err, refused)) << result.err;
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_FALSE(fs::exists(disk_ / "new.txt"));
    }
  }
}

TEST_F(CellgridTest, SecondRunOnAHeldFileIsRefused) {
  const int n = 20000;
  const std::uintmax_t full_size = grid_bytes(n);
  if (fs::space(folder_).available < 2 * full_size)
    GTEST_SKIP() << "needs " << 2 * full_size
                 << " bytes of free disk for a grid big enough to catch";
  const std::unique_ptr<PipedRun> first =
      run_caught_writing(command(target.program), folder_, replies(std::to_string(n) + " 1\n"),
                         cell_file(), full_size);
  ASSERT_TRUE(first) << "the first run was not caught";
  const std::uintmax_t size_when_stopped = fs::file_size(cell_file());

  struct Case {
    const char* input;
    std::string out, err;
  };
  const std::string refused = "cellgrid: Cell.txt: another program is writing it\n";
  // An incorrect choice does not open the file at all.
  const Case cases[] = {{"10 1\n", kAsked, refused},
                        {"10 2\n", kAsked, refused},
                        {"10 7\n", kAsked + kIncorrect + kClosing, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const RunResult second = run(c.input);
    EXPECT_EQ(second.out, text(c.out));
    EXPECT_EQ(second.err, text(c.err));
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(fs::file_size(cell_file()), size_when_stopped);
  }

  const RunResult result = finish(*first);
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

// The disk fills while the grid is written (another program takes the rest).
// Where the program took the grid's room before it wrote (Linux), none of it
// is taken, and the whole grid is written; where it did not (Windows), the
// write that finds no room fails with the system's reason, and the file
// keeps the whole rows before it.
TEST_F(SmallDiskTest, DiskThatFillsDuringTheRun) {
  if (!mount_disk("450m")) GTEST_SKIP() << reason_;
  const bool room_taken = !target.windows;
  struct Case {
    const char* name;
    int n;
    const char* choice;
    std::vector<std::string> environment;
    std::uintmax_t left;  // room left on the disk once it is filled
  };
  // With room left, the next write is short: the rest goes in the write after.
  const Case cases[] = {
      {"zero grid, no room left", 20000, "1", {}, 0},
      {"zero grid, a short write", 20000, "1", {}, 100 * 1024},
      {"switching grid on one thread, a short write",
       7500,
       "2",
       {"CELLGRID_THREADS=0"},
       100 * 1024},
      {"switching grid, workers writing at offsets", 7500, "2", {"CELLGRID_THREADS=3"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(disk_ / "Cell.txt");
    fs::remove(disk_ / "filler");
    const std::string input = std::to_string(c.n) + " " + c.choice + "\n";
    ASSERT_EQ(run(input).exit_code, 0);  // the whole grid, on the roomy disk
    RunOptions options = replies(input);
    options.environment = c.environment;
    const std::unique_ptr<PipedRun> run = run_caught_writing(
        command(target.program), disk_, options, disk_ / "Cell.txt", grid_bytes(c.n));
    ASSERT_TRUE(run) << "the run was not caught";
    fill_disk(c.left);
    const RunResult result = finish(*run);
    EXPECT_TRUE(holds_first_rows(disk_ / "Cell.txt", cell_file(), c.n));
    if (room_taken) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.out, text(kAsked + kClosing));
      EXPECT_EQ(fs::file_size(disk_ / "Cell.txt"), grid_bytes(c.n));
    } else {
      const std::uintmax_t rows = fs::file_size(disk_ / "Cell.txt") / (grid_bytes(c.n) / c.n);
      EXPECT_EQ(result.err,
                text("cellgrid: Cell.txt: No space left on device\ncellgrid: Cell.txt holds " +
                     std::to_string(rows) + " of " + std::to_string(c.n) + " rows\n"));
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.out, text(kAsked));
      // With room again, the dialogue goes on from the rows there.
      fs::remove(disk_ / "filler");
      RunOptions again = replies(input);
      again.environment = c.environment;
      const RunResult rest =
          run_piped(command(target.program, {"--resume"}), disk_.string(), again);
      EXPECT_EQ(rest.exit_code, 0) << rest.err;
      EXPECT_TRUE(read_file(disk_ / "Cell.txt") == read_file(cell_file()));
    }
  }
}

// Going on takes room for the rest of the grid only: the file's whole lines
// stay where they are. Where the rest does not fit, the file is kept.
TEST_F(SmallDiskTest, GoingOnNeedsRoomForTheRestOnly) {
  if (!mount_disk("4m")) GTEST_SKIP() << reason_;
  const int n = 1000;
  const std::uintmax_t line = grid_bytes(n) / n;
  ASSERT_EQ(run_with(folder_, {"1000", "2"}).exit_code, 0);
  const std::string whole = read_file(cell_file()).value_or("");
  struct Case {
    std::uintmax_t left;  // free once the file holds its first 600 rows
    bool goes_on;
  };
  for (const Case& c : {Case{500 * 1024, true}, Case{300 * 1024, false}}) {
    SCOPED_TRACE(std::to_string(c.left) + " bytes free");
    fs::remove(disk_ / "filler");
    write_file(disk_ / "Cell.txt", whole.substr(0, 600 * line));
    fill_disk(c.left);
    const RunResult result = run_with(disk_, {"--resume", "1000", "2"});
    if (c.goes_on) {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_TRUE(read_file(disk_ / "Cell.txt") == whole);
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_TRUE(std::regex_match(
          result.err,
          std::regex("cellgrid: Cell\\.txt: the rest of the grid needs " +
                     std::to_string(400 * line) + " bytes \\([0-9.]+ KiB\\), but only " +
                     kFreeBytes + " are free" + text("\n"))))
          << result.err;
      EXPECT_TRUE(read_file(disk_ / "Cell.txt") == whole.substr(0, 600 * line));
    }
  }
}

// Rows written in place need room for their bytes that have none yet: not
// for the file's other rows, nor for their own where they are there.
TEST_F(SmallDiskTest, RowsInPlaceNeedRoomForTheirBytesOnly) {
  if (!mount_disk("8m")) GTEST_SKIP() << reason_;
  const int n = 2000;  // 4 MB
  const std::uintmax_t line = grid_bytes(n) / n;
  const std::vector<std::string> grid = {"--in-place", "--seed", "3", "2000", "2"};
  const auto rows = [&](const char* asked) {
    std::vector<std::string> args = grid;
    args.insert(args.begin(), {"--rows", asked});
    return run_with(disk_, args);
  };
  ASSERT_EQ(rows("0:1000").exit_code, 0);
  fill_disk(600 * 1024);
  const RunResult refused = rows("1000:1500");
  EXPECT_EQ(refused.exit_code, 1);
  std::smatch needed;
  ASSERT_TRUE(std::regex_match(
      refused.err, needed,
      std::regex("cellgrid: Cell\\.txt: its rows need ([0-9]+) bytes \\([0-9.]+ KiB\\), but only " +
                 std::string(kFreeBytes) + " are free" + text("\n"))))
      << refused.err;
  // Their bytes, but those of the last block of the rows before, which has
  // its room.
  EXPECT_LE(std::stoull(needed[1]), 500 * line);
  EXPECT_GT(std::stoull(needed[1]), 500 * line - 64 * 1024);
  // Rows the file has room for already need none more.
  EXPECT_EQ(rows("0:1000").exit_code, 0);
  EXPECT_EQ(rows("1000:1200").exit_code, 0);
  fs::remove(disk_ / "filler");
  EXPECT_EQ(rows("1200:").exit_code, 0);
  ASSERT_EQ(run_with(folder_, {"--seed", "3", "2000", "2"}).exit_code, 0);
  EXPECT_TRUE(read_file(disk_ / "Cell.txt") == read_file(cell_file()));
}

// A folder whose name no ANSI code page can spell: the room is still measured
// where the grid lands.
TEST_F(SmallDiskTest, RoomIsMeasuredInAFolderOfAnyName) {
  if (!mount_disk("64m")) GTEST_SKIP() << reason_;
  const fs::path folder = disk_ / fs::u8path(u8"\u65e5\u672c \U0001f3b2 \u0436");
  fs::create_directory(folder);
  write_file(folder / "Cell.txt", kEarlier);
  // Wine spells Linux file names in the locale's character set: UTF-8 here,
  // whatever the test was started with.
  RunOptions options = replies("10000 1\n");
  options.environment = {"LC_ALL=C.UTF-8"};
  const RunResult result = run_piped(command(target.program), folder.string(), options);
  EXPECT_TRUE(std::regex_match(
      result.err, no_room_for("Cell\\.txt", std::to_string(grid_bytes(10000)), "95.4 MiB")))
      << result.err;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(folder / "Cell.txt"), kEarlier);
}

// A link to a grid whose path is longer than the old Windows limit of 260
// characters: the room is measured there, not in the folder of the link.
TEST_F(SmallDiskTest, RoomIsMeasuredAtTheEndOfALongPath) {
  if (!mount_disk("1m")) GTEST_SKIP() << reason_;
  fs::path deep = disk_;
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  write_file(deep / "grid.txt", kEarlier);
  fill_disk();
  fs::create_symlink(deep / "grid.txt", cell_file());
  const RunResult result = run("2000 1\n");
  EXPECT_NE(
      result.err.find("cellgrid: Cell.txt: the grid needs " + std::to_string(grid_bytes(2000))),
      std::string::npos)
      << result.err;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(deep / "grid.txt"), kEarlier);
}

// Threads asked for that do not fit in memory: fewer are tried before the
// run refuses. A grid of twenty million cells a side, with a line of 20 MB a
// block, gets going on a FIFO as Cell.txt, whose reader takes its first bytes.
// Linux gets a limit of 1 GiB; the 32-bit .exe has its 2 GiB.
// An empty slice of the largest grid writes its empty file at the cost of
// no rows, however little memory there is for one: an old file is emptied.
// The 32-bit .exe has no room for such a row; elsewhere a limit takes it.
TEST_F(CellgridTest, EmptySliceTakesNoRowsMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a program built with a sanitizer reserves more address space than the limit";
#endif
  if (target.emulated())
    GTEST_SKIP() << "qemu-user maps itself into the address space that the limit counts";
  for (const char* choice : {"1", "2"}) {
    SCOPED_TRACE(choice);
    write_file(cell_file(), kEarlier);
    RunOptions options;
    if (!target.windows) options.memory_limit = 256ul << 20;
    const RunResult result =
        run_piped(command(target.program, {"--rows", "5:5", "2147483647", choice}),
                  folder_.string(), options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file(cell_file()), "");
  }
}

TEST_F(CellgridTest, FewerWorkersAreTriedBeforeNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a program built with a sanitizer reserves more address space than the limit";
#endif
  if (target.emulated())
    GTEST_SKIP() << "qemu-user maps itself into the address space that the limit counts";
  ASSERT_EQ(mkfifo(cell_file().c_str(), 0600), 0);
  const int grid = open(cell_file().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(grid, 0);
  RunOptions options = replies("20000000 2\n");
  options.environment = {"CELLGRID_THREADS=64"};
  if (!target.windows) options.memory_limit = 1ul << 30;
  PipedRun run(command(target.program), folder_, options);
  char chunk[65536];
  // Until the first bytes come, or the run has ended without them.
  const bool got_bytes =
      wait_until([&] { return read(grid, chunk, sizeof chunk) > 0 || run.wait_until_stopped(0ms); },
                 kDeadline) &&
      !run.ended();
  kill(run.pid(), SIGKILL);
  const RunResult result = run.collect();
  close(grid);
  EXPECT_TRUE(got_bytes) << result.err;
  EXPECT_EQ(result.err.find("no memory"), std::string::npos) << result.err;
}

// A read lock that a Linux program takes is a reader's to either build.
TEST_F(CellgridTest, PosixReadLockIsAReaderToo) {
  write_file(cell_file(), kEarlier);
  // Held by this test's process: the program is another.
  const int fd = lock_whole_file(cell_file(), F_RDLCK);
  ASSERT_GE(fd, 0);
  const RunResult result = run("10 1\n");
  close(fd);
  EXPECT_EQ(result.err, text("cellgrid: Cell.txt: another program has it open\n"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(cell_file()), kEarlier);
}

// A reader that keeps writers out is not another run writing the grid.
TEST_F(CellgridTest, ReaderThatKeepsWritersOutIsToldApart) {
  write_file(cell_file(), kEarlier);
  PipedRun holder(command(target.hold), folder_, {});
  ASSERT_TRUE(wait_until([&] { return fs::exists(folder_ / "held"); }, kDeadline))
      << "the holder did not take Cell.txt";
  const RunResult result = run("10 1\n");
  EXPECT_EQ(result.err, text("cellgrid: Cell.txt: another program has it open\n"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(cell_file()), kEarlier);
  fs::remove(folder_ / "held");
  EXPECT_EQ(holder.collect().exit_code, 0);
}

// The Linux build and the .exe under Wine on one Cell.txt: whichever holds it,
// the other is refused and the grid comes out whole.
TEST_F(CellgridTest, BothBuildsHoldTheFileAgainstEachOther) {
  if (target.native.empty()) GTEST_SKIP() << "only the Windows leg has a build of each kind";
  const int n = 20000;
  if (fs::space(folder_).available < 2 * grid_bytes(n))
    GTEST_SKIP() << "needs " << 2 * grid_bytes(n) << " bytes of free disk";
  struct Case {
    const char* name;
    std::vector<std::string> first, second;
    bool first_windows;
  };
  const Case cases[] = {
      {"the Linux build holds it", native_command(), command(target.program), false},
      {"the .exe holds it", command(target.program), native_command(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cell_file());
    const std::uintmax_t full_size =
        std::uintmax_t(n) * std::uintmax_t(n + (c.first_windows ? 3 : 2));
    const std::unique_ptr<PipedRun> first = run_caught_writing(
        c.first, folder_, replies(std::to_string(n) + " 1\n"), cell_file(), full_size);
    ASSERT_TRUE(first) << "the first run was not caught";
    const std::uintmax_t size_when_stopped = fs::file_size(cell_file());
    const RunResult second = run_piped(c.second, folder_.string(), replies("10 1\n"));
    EXPECT_NE(second.err.find("cellgrid: Cell.txt: another program is writing it"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(fs::file_size(cell_file()), size_when_stopped);
    EXPECT_EQ(finish(*first).exit_code, 0);
    EXPECT_EQ(fs::file_size(cell_file()), full_size);
  }
}

// The file size and address space limits belong to POSIX: Windows has neither.
class CellgridPosixTest : public CellgridTest {
 protected:
  void SetUp() override {
    if (target.windows) GTEST_SKIP() << "Windows has no file size or address space limit";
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
            "cellgrid: Cell.txt: the grid needs 1002000 bytes (978.5 KiB), but the file size limit "
            "is 102400 bytes (100.0 KiB)\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(cell_file()), kEarlier);

  options.input = "100 1\n";  // 10200 bytes: within the limit
  EXPECT_EQ(run_piped(command(target.program), folder_.string(), options).exit_code, 0);
  EXPECT_EQ(read_file(cell_file()), zero_grid(100));
}

// Standard output past the file size limit, before Cell.txt is opened: a
// failed write like any other, not a run ended by SIGXFSZ.
TEST_F(CellgridPosixTest, StandardOutputPastTheFileSizeLimitIsAFailedWrite) {
  write_file(cell_file(), kEarlier);
  const fs::path out = folder_ / "out.txt";
  write_file(out, std::string(1020, 'o'));
  RunOptions options;
  options.out_path = out.string();
  options.file_size_limit = 1024;
  const RunResult result = run("3 1\n", options);
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.err, "cellgrid: standard output: File too large\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(cell_file()), kEarlier);
}

// With standard error closed, the grid file could take its descriptor, and a
// message meant for standard error would land in the grid: nothing but the
// grid ever does. Here standard output runs into the file size limit at
// "INCORRECT CHOOSE!!!".
TEST_F(CellgridPosixTest, ClosedStandardErrorNeverReachesTheGridFile) {
  const fs::path out = folder_ / "out.txt";
  write_file(out, std::string(945, 'o'));
  RunOptions options;
  options.out_path = out.string();
  options.file_size_limit = 1024;
  options.error_closed = true;
  const RunResult result = run("3 7\n", options);
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(cell_file()), "");
}

// A device is everybody's: one that another program holds (here /dev/null,
// with a read lock) is written all the same, and not held.
TEST_F(CellgridPosixTest, DeviceIsNeitherHeldNorRefused) {
  fs::create_symlink("/dev/null", cell_file());
  PipedRun holder(command(target.hold), folder_, {});
  ASSERT_TRUE(wait_until([&] { return fs::exists(folder_ / "held"); }, kDeadline))
      << "the holder did not take /dev/null";
  const RunResult result = run("10 1\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  fs::remove(folder_ / "held");
  EXPECT_EQ(holder.collect().exit_code, 0);
}

// A link to /dev/stdout, a link to a link the kernel follows to a pipe: no
// room is measured for the pipe, and the grid goes there.
TEST_F(CellgridPosixTest, LinkToStandardOutputTakesTheGrid) {
  fs::create_symlink("/dev/stdout", cell_file());
  const RunResult result = run("3 1\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kAsked + zero_grid(3) + kClosing);
}

// A run that cannot have the memory of its buffers says so and ends, before
// Cell.txt is opened. A link to /dev/null needs no room, so that the grid is
// large enough to run short of memory under the limit.
TEST_F(CellgridPosixTest, NoMemoryIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a program built with a sanitizer reserves more address space than the limit";
#endif
  if (target.emulated())
    GTEST_SKIP() << "qemu-user maps itself into the address space that the limit counts";
  fs::create_symlink("/dev/null", cell_file());
  RunOptions options;
  options.memory_limit = 256ul << 20;
  for (const char* choice : {"1", "2"}) {
    SCOPED_TRACE(choice);
    const RunResult result = run(std::string("1000000000 ") + choice + "\n", options);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.err, "cellgrid: no memory for a row of 1000000000 cells\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, text(kAsked));
  }
}

// However little memory there is, a run that has started either writes the
// whole grid or refuses with the old Cell.txt kept: every buffer is taken
// before the file is opened, and a shortfall anywhere is the refusal, which
// itself takes no memory.
TEST_F(CellgridPosixTest, AnyShortfallOfMemoryIsTheRefusal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a program built with a sanitizer reserves more address space than the limit";
#endif
  if (target.emulated())
    GTEST_SKIP() << "qemu-user maps itself into the address space that the limit counts";
  struct Case {
    const char* name;
    const char* input;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"zero grid", "4000 1\n", {}},
      {"switching grid, one thread", "4000 2\n", {"CELLGRID_THREADS=0"}},
      {"switching grid, all workers", "4000 2\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.environment = c.environment;
    int refusals = 0;
    scan_memory_limits(4ul << 20, [&](unsigned long limit) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      write_file(cell_file(), kEarlier);
      options.memory_limit = limit;
      const RunResult result = run(c.input, options);
      // Too little for the program to be loaded at all, or to start.
      if (result.out.empty() && result.exit_code == 127) return UnderLimit::kNotStarted;
      EXPECT_EQ(result.term_signal, 0) << result.err;
      if (result.out.empty() && result.err == "cellgrid: no memory to start\n") {
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(read_file(cell_file()), kEarlier);
        return UnderLimit::kNotStarted;
      }
      if (result.exit_code == 0) {
        EXPECT_EQ(fs::file_size(cell_file()), grid_bytes(4000));
        return UnderLimit::kDone;
      }
      EXPECT_EQ(result.err, "cellgrid: no memory for a row of 4000 cells\n");
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(read_file(cell_file()), kEarlier);
      ++refusals;
      return UnderLimit::kRefused;
    });
    EXPECT_GT(refusals, 0) << "no limit was low enough to refuse";
  }
}

// A limit lowered while the grid is written: the write fails like any other,
// and the file keeps the whole rows before the limit.
TEST_F(CellgridPosixTest, WritePastTheFileSizeLimitIsAFailedWrite) {
  const int n = 20000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs 1.2 GB of free disk for a grid big enough to catch, and another";
  struct Case {
    const char* name;
    const char* choice;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"zero grid", "1", {}},
      {"switching grid, workers writing at offsets", "2", {"CELLGRID_THREADS=2"}},
      {"switching grid, one writer", "2", {"CELLGRID_THREADS=1"}},
  };
  const fs::path whole = folder_ / "whole";
  fs::create_directory(whole);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = std::to_string(n) + " " + c.choice + "\n";
    ASSERT_EQ(run_piped(command(target.program), whole.string(), replies(input)).exit_code, 0);
    fs::remove(cell_file());
    RunOptions options = replies(input);
    options.environment = c.environment;
    const std::unique_ptr<PipedRun> run =
        run_caught_writing(command(target.program), folder_, options, cell_file(), grid_bytes(n));
    ASSERT_TRUE(run) << "the run was not caught";
    const std::uintmax_t limit = fs::file_size(cell_file()) + 1000;
    const struct rlimit lowered = {rlim_t(limit), rlim_t(limit)};
    ASSERT_EQ(prlimit(run->pid(), RLIMIT_FSIZE, &lowered, nullptr), 0) << std::strerror(errno);
    const RunResult result = finish(*run);
    EXPECT_EQ(result.term_signal, 0);
    // After the reason, the rows the file holds, as an end by a signal tells them.
    const std::uintmax_t rows = fs::file_size(cell_file()) / (grid_bytes(n) / n);
    EXPECT_EQ(result.err, "cellgrid: Cell.txt: File too large\ncellgrid: Cell.txt holds " +
                              std::to_string(rows) + " of 20000 rows\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, std::string(kCountPrompt) + kChoicePrompt);
    EXPECT_TRUE(holds_first_rows(cell_file(), whole / "Cell.txt", n));
    EXPECT_LT(room_past_end(cell_file()), kRecordsRoom);
  }
}

// A signal that ends a run: the file is cut to the rows told, whatever the
// workers that write at offsets had written past them, and the room taken
// for the rest of the grid is given back.
TEST_F(CellgridPosixTest, SignalLeavesTheRowsItTells) {
  const int n = 20000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs 1.2 GB of free disk for a grid big enough to catch, and another";
  const fs::path whole = folder_ / "whole";
  fs::create_directory(whole);
  const std::string input = std::to_string(n) + " 2\n";
  ASSERT_EQ(run_piped(command(target.program), whole.string(), replies(input)).exit_code, 0);
  for (const char* workers :
       {"CELLGRID_THREADS=2", "CELLGRID_THREADS=5", "CELLGRID_THREADS=1", "CELLGRID_THREADS=0"}) {
    SCOPED_TRACE(workers);
    fs::remove(cell_file());
    RunOptions options = replies(input);
    options.environment = {workers};
    const std::unique_ptr<PipedRun> run =
        run_caught_writing(command(target.program), folder_, options, cell_file(), grid_bytes(n));
    ASSERT_TRUE(run) << "the run was not caught";
    kill(run->pid(), SIGTERM);
    const RunResult result = finish(*run);
    EXPECT_EQ(result.term_signal, SIGTERM);
    const std::optional<std::uintmax_t> told = rows_told(result.err, "Cell\\.txt", n);
    ASSERT_TRUE(told) << result.err;
    EXPECT_EQ(fs::file_size(cell_file()), *told * grid_bytes(n) / std::uintmax_t(n));
    EXPECT_TRUE(holds_first_rows(cell_file(), whole / "Cell.txt", n));
    EXPECT_LT(room_past_end(cell_file()), kRecordsRoom);
  }
}

// A run ended by a signal tells the command that goes on from the rows its
// file holds, which makes the whole grid, byte for byte. A run of a slice
// ended so tells the rows of the slice, and goes on with them.
TEST_F(CellgridPosixTest, RunEndedBySignalGoesOnFromTheRowsItHolds) {
  const int n = 20000;
  if (fs::space(folder_).available < 3 * grid_bytes(n))
    GTEST_SKIP() << "needs 1.2 GB of free disk for a grid big enough to catch, and another";
  const fs::path whole = folder_ / "whole";
  fs::create_directory(whole);
  ASSERT_EQ(run_piped(command(target.program, {"--seed", "5", "20000", "2"}), whole.string(), {})
                .exit_code,
            0);
  struct Case {
    std::int64_t first;  // of the rows the cut run writes
    const char* name;
  };
  for (const Case& c : {Case{0, "the whole grid"}, Case{7000, "rows 7000:"}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = {"--seed", "5", "--rows", std::to_string(c.first) + ":",
                                           "20000",  "2"};
    const std::unique_ptr<PipedRun> run =
        run_caught_writing(command(target.program, args), folder_, {}, cell_file(),
                           grid_bytes(n) / std::uintmax_t(n) * std::uintmax_t(n - c.first));
    ASSERT_TRUE(run) << "the run was not caught";
    kill(run->pid(), SIGTERM);
    const RunResult cut = finish(*run);
    EXPECT_EQ(cut.term_signal, SIGTERM);
    const std::optional<Told> told = told_at_the_end(cut.err, "Cell\\.txt", n - int(c.first));
    ASSERT_TRUE(told) << cut.err;
    // The same command, with --resume after the program's name.
    const std::string same = " --resume --seed 5 --rows " + std::to_string(c.first) + ": 20000 2";
    EXPECT_TRUE(told->go_on.size() > same.size() &&
                told->go_on.compare(told->go_on.size() - same.size(), same.size(), same) == 0)
        << told->go_on;
    const RunResult rest =
        run_piped({"sh", "-c", as_the_target_runs(told->go_on)}, folder_.string(), {});
    EXPECT_EQ(rest.exit_code, 0) << rest.err;
    // The part made first, where the cut run began later.
    if (c.first > 0) {
      const RunResult start = run_piped(
          {"sh", "-c",
           shell_words(command(target.program,
                               {"--seed", "5", "--rows", ":7000", "-o", "-", "20000", "2"})) +
               "> start.txt && cat Cell.txt >> start.txt && mv start.txt Cell.txt"},
          folder_.string(), {});
      ASSERT_EQ(start.exit_code, 0) << start.err;
    }
    EXPECT_EQ(fs::file_size(cell_file()), grid_bytes(n));
    EXPECT_TRUE(holds_first_rows(cell_file(), whole / "Cell.txt", n));
  }
}

// A FIFO, or standard output into one, ended by a signal while its reader
// is slow: the rows told are the whole rows that the reader got.
TEST_F(CellgridPosixTest, SignalTellsTheRowsThatReachedAFifo) {
  const int n = 4000;
  const std::uintmax_t line = grid_bytes(n) / std::uintmax_t(n);
  const fs::path fifo = folder_ / "grid.fifo";
  struct Case {
    std::vector<std::string> args;
    bool into_standard_output;
    const char* name;
  };
  const Case cases[] = {
      {{"-o", "grid.fifo", "4000", "2"}, false, "grid\\.fifo"},
      {{"-o", "-", "4000", "2"}, true, "standard output"},
      {{"-o", "grid.fifo"}, false, "grid\\.fifo"},
      {{"-o", "grid.fifo", "4000", "1"}, false, "grid\\.fifo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shell_words(c.args));
    fs::remove(fifo);
    SlowReader reader(fifo, 300ms, 10ms);
    RunOptions options;
    if (c.args.size() == 2) options.input = "4000 2\n";
    if (c.into_standard_output) options.out_path = fifo.string();
    PipedRun run(command(target.program, c.args), folder_.string(), options);
    ASSERT_TRUE(wait_until([&] { return reader.bytes_read() > 0; }, kDeadline))
        << "nothing was read; where the program was:\n"
        << where_is(run.pid());
    kill(run.pid(), SIGTERM);
    const RunResult result = run.collect();
    const std::uintmax_t got = reader.finish();
    EXPECT_EQ(result.term_signal, SIGTERM) << result.err;
    const std::optional<std::uintmax_t> told = rows_told(result.err, c.name, n);
    ASSERT_TRUE(told) << result.err;
    EXPECT_EQ(*told, got / line) << got << " bytes were read";
    EXPECT_EQ(got % line, 0u) << "the reader's last line is cut: " << got << " bytes were read";
    EXPECT_LT(got, grid_bytes(n)) << "the run was not cut short";
  }
}

// True while the process waits in the open(2) of a file, a FIFO's for its
// reader say.
bool waits_in_open(pid_t pid) {
#if defined(__x86_64__)
  const std::string kOpenAt = "257";
#else
  const std::string kOpenAt = "56";
#endif
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return call >> number && number == kOpenAt;
}

// A stop and a continue (SIGTSTP, SIGCONT) while the grid's FIFO, or the
// picture's, waits for its reader: the open waits on, and the run is whole.
TEST_F(CellgridPosixTest, FifoWaitsForItsReaderThroughAStop) {
  ASSERT_EQ(run("10 2\n").exit_code, 0);
  const std::string grid = read_file(cell_file()).value();
  const fs::path fifo = folder_ / "out.fifo";
  for (const bool picture : {false, true}) {
    SCOPED_TRACE(picture ? "the picture's FIFO" : "the grid's FIFO");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> args =
        picture ? std::vector<std::string>{"--picture", "Cell.txt", "out.fifo"}
                : std::vector<std::string>{"-o", "out.fifo", "10", "2"};
    // In a group of its own, whose parent is in another of the same session,
    // so that the system stops it: an orphaned group is not.
    RunOptions options;
    options.own_process_group = true;
    PipedRun run(command(target.program, args), folder_.string(), options);
    ASSERT_TRUE(wait_until([&] { return waits_in_open(run.pid()); }, kDeadline))
        << "the open never waited; where the program was:\n"
        << where_is(run.pid());
    // A handler of either would end the open with EINTR.
    kill(run.pid(), SIGTSTP);
    ASSERT_TRUE(run.wait_until_stopped(kDeadline)) << where_is(run.pid());
    ASSERT_FALSE(run.ended());
    kill(run.pid(), SIGCONT);
    // Read without waiting for a writer, which a run that failed never is.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string got;
    for (bool written = false;;) {
      struct pollfd ready = {reader, POLLIN, 0};
      poll(&ready, 1, 100);
      char chunk[4096];
      const ssize_t now = read(reader, chunk, sizeof chunk);
      if (now > 0) got.append(chunk, size_t(now));
      written = written || now > 0;
      if (now == 0 && (written || run.wait_until_stopped(0ms))) break;
    }
    close(reader);
    const RunResult result = run.collect();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    if (picture) {
      EXPECT_EQ(got.substr(1, 3), "PNG");
    } else {
      EXPECT_EQ(got, grid);
    }
  }
}

// An empty file that holds room taken past its end, as a run ended by
// SIGKILL while it took the room leaves one, gives that room back.
TEST_F(CellgridPosixTest, EmptyFileWithRoomTakenIsEmptiedToo) {
  {
    const int fd = open(cell_file().c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const bool taken = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 64 << 20) == 0;
    close(fd);
    if (!taken) GTEST_SKIP() << "this file system takes no room past a file's end";
  }
  ASSERT_EQ(fs::file_size(cell_file()), 0u);
  ASSERT_GT(room_past_end(cell_file()), kRecordsRoom);
  const RunResult result = run("3 1\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(cell_file()), zero_grid(3));
  EXPECT_LT(room_past_end(cell_file()), kRecordsRoom);
}

// A file system that takes no room first and reports no sizes, a ramfs:
// the grid is written, and a signal leaves the whole rows it tells, however
// the rows are written in order.
TEST_F(SmallDiskTest, RamfsTakesGridsAndASignalLeavesTheRowsItTells) {
  if (target.windows) GTEST_SKIP() << "Windows has no signals";
  if (mount("cellgrid-test", disk_.c_str(), "ramfs", 0, nullptr) != 0)
    GTEST_SKIP() << "cannot mount a ramfs here: " << std::strerror(errno);
  mounted_ = true;
  const int n = 10000;
  const fs::path whole = folder_ / "whole";
  fs::create_directory(whole);
  struct Case {
    const char* choice;
    const char* workers;
  };
  const Case cases[] = {{"1", "CELLGRID_THREADS=0"},
                        {"2", "CELLGRID_THREADS=0"},
                        {"2", "CELLGRID_THREADS=1"},
                        {"2", "CELLGRID_THREADS=2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " with " + c.workers);
    const std::string input = std::to_string(n) + " " + c.choice + "\n";
    const RunResult small = run_in(disk_, "3 1\n");
    EXPECT_EQ(small.exit_code, 0) << small.err;
    ASSERT_EQ(run_piped(command(target.program), whole.string(), replies(input)).exit_code, 0);
    RunOptions options = replies(input);
    options.environment = {c.workers};
    const std::unique_ptr<PipedRun> caught = run_caught_writing(
        command(target.program), disk_, options, disk_ / "Cell.txt", grid_bytes(n));
    ASSERT_TRUE(caught) << "the run was not caught";
    kill(caught->pid(), SIGTERM);
    const RunResult result = finish(*caught);
    EXPECT_EQ(result.term_signal, SIGTERM);
    const std::optional<std::uintmax_t> told = rows_told(result.err, "Cell\\.txt", n);
    ASSERT_TRUE(told) << result.err;
    EXPECT_EQ(fs::file_size(disk_ / "Cell.txt"), *told * grid_bytes(n) / std::uintmax_t(n));
    EXPECT_TRUE(holds_first_rows(disk_ / "Cell.txt", whole / "Cell.txt", n));
    fs::remove(disk_ / "Cell.txt");
  }
}

// A signal as soon as the file is there, on a tmpfs, where taking the room
// of a grid takes a good part of the run: the rows told, none or some, are
// what the file holds, and the room taken for the rest is given back.
TEST_F(SmallDiskTest, SignalAsTheFileOpensLeavesTheRowsItTells) {
  if (target.windows) GTEST_SKIP() << "Windows has no signals";
  if (!mount_disk("300m")) GTEST_SKIP() << reason_;
  const int n = 10000;
  const fs::path grid = disk_ / "Cell.txt";
  const std::uintmax_t line = grid_bytes(n) / std::uintmax_t(n);
  for (int tries = 1;; ++tries) {
    fs::remove(grid);
    PipedRun run(command(target.program, {std::to_string(n), "2"}), disk_.string(), {});
    ASSERT_TRUE(
        wait_until([&] { return fs::exists(grid) || run.wait_until_stopped(0ms); }, kDeadline))
        << "the file never came; where the program was:\n"
        << where_is(run.pid());
    kill(run.pid(), SIGTERM);
    const RunResult result = run.collect();
    if (result.exit_code == 0) {
      ASSERT_LT(tries, 20) << "each of " << tries << " runs ended before the signal came";
      continue;
    }
    EXPECT_EQ(result.term_signal, SIGTERM) << result.err;
    const std::optional<std::uintmax_t> told = rows_told(result.err, "Cell\\.txt", n);
    ASSERT_TRUE(told) << result.err;
    EXPECT_EQ(fs::file_size(grid), *told * line);
    EXPECT_LT(room_past_end(grid), kRecordsRoom);
    return;
  }
}

}  // namespace
