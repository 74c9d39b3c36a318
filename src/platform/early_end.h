// What a run leaves when something from outside ends it early: a signal on
// POSIX, a console event (Ctrl-C, Ctrl-Break, a closed window) on Windows.
//
// A run holds the objects below for as long as it needs them. While any is
// held the end is caught; once the last is given back, the actions the
// program started with stand again. An end then does, in this order:
//
// 1. hands back the terminal (the status line erased, its settings put back);
// 2. removes the temporary file being written;
// 3. lets the writes into the grid's target that are under way finish, and
//    begins no more: a thread that would write from then on waits for the
//    end;
// 4. cuts a regular target file to the rows told, which also gives back the
//    room taken for the rest;
// 5. tells, in the run's own words, how many whole rows reached the target:
//    those the file now holds, or those written into a pipe, a FIFO or a
//    device, where a part of the next row may follow them;
//
// and then the program ends as the signal or the event would have ended it.
// Nothing written on the way out waits for a terminal or a pipe that takes
// nothing now: a message that cannot go at once is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace early_end {

// Keeps the end from beginning while the program changes what the end would
// undo, the terminal's state say; an end that has begun keeps it waiting.
// Taken on the thread that runs the program; they nest.
class KeptOut {
 public:
  KeptOut();
  ~KeptOut();
  KeptOut(const KeptOut&) = delete;
  KeptOut& operator=(const KeptOut&) = delete;
};

// The changes the console has made to the terminal: hand_back undoes them,
// and on POSIX, after a stop (Ctrl-Z) and a continue, take_up makes them
// again. Both are called from a signal handler or a console event's thread,
// so they take no memory and no lock that the run may hold.
class TerminalHeld {
 public:
  TerminalHeld(void (*hand_back)(), void (*take_up)());
  ~TerminalHeld();
  TerminalHeld(const TerminalHeld&) = delete;
  TerminalHeld& operator=(const TerminalHeld&) = delete;
};

// A file of the run's own that is to go if the run ends early: a picture on
// its way to its place. A path too long to keep is not removed.
class RemovedIfEnded {
 public:
  explicit RemovedIfEnded(std::string_view path);
  ~RemovedIfEnded();
  RemovedIfEnded(const RemovedIfEnded&) = delete;
  RemovedIfEnded& operator=(const RemovedIfEnded&) = delete;
};

// Where the grid goes, held from before it is opened until it is closed.
class RowsTold {
 public:
  explicit RowsTold(std::uint64_t line_bytes);
  ~RowsTold();
  RowsTold(const RowsTold&) = delete;
  RowsTold& operator=(const RowsTold&) = delete;

  // Once the target is open: a file to cut is cut to the rows told; for
  // anything else the count is of the whole rows in the bytes that have
  // reached it in order, which its sink counts. The run's words go around
  // the count: "cellgrid: Cell.txt holds " and " of 300 rows\n", say.
  void opened(int file, bool cut, const std::atomic<std::uint64_t>& bytes_in_order,
              std::string_view before_count, std::string_view after_count);
  // The rows the file now holds whole, in order, from its start.
  void rows_written(std::int32_t rows);
  // Before the target is closed: from then on it is neither cut nor told.
  void closing();
};

// Every write into a target goes between the two: the end waits for the
// writes under way on other threads, and a write that would begin once the
// end has begun waits for the program to end instead. A write in order on
// the thread that a POSIX signal comes to is not waited for: the end comes
// once it has returned, when this object is given back, so that the bytes
// that went are known.
class WriteUnderWay {
 public:
  explicit WriteUnderWay(bool in_order);
  ~WriteUnderWay();
  WriteUnderWay(const WriteUnderWay&) = delete;
  WriteUnderWay& operator=(const WriteUnderWay&) = delete;

 private:
  bool in_order_;
};

}  // namespace early_end
