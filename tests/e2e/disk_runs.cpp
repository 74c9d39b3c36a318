// The runs of disk_runs.h.
#include "disk_runs.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

// Catches a program in the middle of writing a grid and checks what its file holds afterwards.
// run_caught_writing polls the file's size, stops the run with SIGSTOP and hands it back still
// stopped, so that a caller can fill the disk, lower a limit or send a signal before finish
// continues it and collects its result. The error text then goes through told_at_the_end, and the
// file through holds_first_rows and room_past_end.
std::unique_ptr<PipedRun> run_caught_writing(const std::vector<std::string>& argv,
                                             const fs::path& folder, const RunOptions& options,
                                             const fs::path& file, std::uintmax_t full_size) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  int runs = 0;
  std::uintmax_t size = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    fs::remove(file);
    auto run = std::make_unique<PipedRun>(argv, folder.string(), options);
    ++runs;
    std::error_code error;
    while (!run->wait_until_stopped(0ms)) {
      size = fs::file_size(file, error);
      // An error here is mostly the file not being there yet, so it counts as nothing written.
      if (error || size == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ADD_FAILURE() << "the run never wrote; where it was:\n" << where_is(run->pid());
          return nullptr;
        }
        std::this_thread::sleep_for(200us);
        continue;
      }
      kill(run->pid(), SIGSTOP);
      // A write under way when the signal came finishes first.
      if (!run->wait_until_stopped(kDeadline)) {
        ADD_FAILURE() << "the run did not stop; where it was:\n" << where_is(run->pid());
        return nullptr;
      }
      // The size seen before the stop may be stale: the run wrote on until the signal took hold.
      size = fs::file_size(file, error);
      if (!run->ended() && !error && size < full_size) return run;
      break;
    }
  }
  ADD_FAILURE() << runs << " runs, none caught writing: each ended first, or had written all "
                << full_size << " bytes when it stopped (the last had " << size << ")";
  return nullptr;
}

std::uintmax_t room_past_end(const fs::path& file) {
  struct stat status;
  if (stat(file.c_str(), &status) != 0) return 0;
  // st_blocks counts units of 512 bytes; the length is rounded up to whole blocks of 4096, so
  // 10200 bytes need 12288.
  const std::uintmax_t taken = std::uintmax_t(status.st_blocks) * 512;
  const std::uintmax_t needed = (std::uintmax_t(status.st_size) + 4095) / 4096 * 4096;
  // A sparse file can take less than its length needs, and the unsigned difference would wrap.
  return taken > needed ? taken - needed : 0;
}

std::optional<Told> told_at_the_end(const std::string& err, const std::string& file, int n) {
  std::smatch told;
  if (!std::regex_match(err, told,
                        std::regex("cellgrid: " + file + " holds ([0-9]+) of " + std::to_string(n) +
                                   " rows\n(?:cellgrid: to go on: (.*)\n)?")))
    return std::nullopt;
  // Without the second line the group is unmatched, and go_on is empty.
  return Told{std::stoull(told[1]), told[2]};
}

std::optional<std::uintmax_t> rows_told(const std::string& err, const std::string& file, int n) {
  const std::optional<Told> told = told_at_the_end(err, file, n);
  if (!told) return std::nullopt;
  return told->rows;
}

RunResult finish(PipedRun& run) {
  // A SIGTERM sent while the run was stopped stays pending until this.
  kill(run.pid(), SIGCONT);
  return run.collect();
}

RunOptions replies(const std::string& input) {
  RunOptions options;
  options.input = input;
  return options;
}

::testing::AssertionResult holds_first_rows(const fs::path& file, const fs::path& whole, int n) {
  const std::uintmax_t line = grid_bytes(n) / std::uintmax_t(n);
  const std::uintmax_t size = fs::file_size(file);
  if (size % line != 0)
    return ::testing::AssertionFailure() << size << " bytes is no whole number of lines";
  std::ifstream part(file, std::ios::binary), all(whole, std::ios::binary);
  std::string got(1 << 20, '\0'), wanted(1 << 20, '\0');
  // Compares 1 MiB at a time, the last piece shorter; an empty file passes with 0 rows.
  for (std::uintmax_t at = 0; at < size; at += got.size()) {
    const std::size_t now = std::size_t(std::min<std::uintmax_t>(got.size(), size - at));
    part.read(got.data(), std::streamsize(now));
    all.read(wanted.data(), std::streamsize(now));
    if (!part || !all || got.compare(0, now, wanted, 0, now) != 0)
      return ::testing::AssertionFailure() << "the bytes from " << at << " on are not the grid's";
  }
  return ::testing::AssertionSuccess() << size / line << " whole rows";
}

std::string as_the_target_runs(const std::string& told) {
  return target.emulated() ? shell_words({target.emulator}) + told : told;
}
