// Runs on a disk as the tests of the disk and of going on need them: caught
// while writing, ended, gone on with; a small disk of the test's own; and
// what an end tells.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"

// A run of argv in folder, stopped (SIGSTOP) once file has some of its bytes
// but not all. A run can write its whole grid between two looks, or while a
// busy machine keeps the test from its core: file is removed and another run
// started, until the deadline. Null, with what was seen, when none is caught.
std::unique_ptr<PipedRun> run_caught_writing(const std::vector<std::string>& argv,
                                             const fs::path& folder, const RunOptions& options,
                                             const fs::path& file, std::uintmax_t full_size);

// Lets a stopped run go on to its end.
RunResult finish(PipedRun& run);

// The disk room a file takes past what its length needs: the room a run
// took for rows it never wrote, unless it gave it back. A little is allowed
// for the file system's own records of a long file.
std::uintmax_t room_past_end(const fs::path& file);
constexpr std::uintmax_t kRecordsRoom = 1 << 20;

// The rows an end told, and the command that goes on from them where it
// told one: "cellgrid: FILE holds R of N rows", FILE a pattern, then
// perhaps "cellgrid: to go on: COMMAND", and nothing else.
struct Told {
  std::uintmax_t rows;
  std::string go_on;
};
std::optional<Told> told_at_the_end(const std::string& err, const std::string& file, int n);
std::optional<std::uintmax_t> rows_told(const std::string& err, const std::string& file, int n);

RunOptions replies(const std::string& input);

// A command line that an end told, for sh -c, run as the target is: under
// its emulator where it has one (qemu-user, which the system does not call
// for a program of another processor by itself).
std::string as_the_target_runs(const std::string& told);

// Whether file holds the first rows of the grid file `whole`, whole lines of
// n cells only, and nothing after them.
::testing::AssertionResult holds_first_rows(const fs::path& file, const fs::path& whole, int n);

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
  // Fills the small disk up to its last byte, then gives back `left` bytes.
  void fill_disk(std::uintmax_t left = 0) {
    {
      std::ofstream filler(disk_ / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
      }
    }
    if (left > 0) fs::resize_file(disk_ / "filler", fs::file_size(disk_ / "filler") - left);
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
