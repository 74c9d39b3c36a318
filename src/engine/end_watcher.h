// The one thread that takes every end and stop that comes to the run from
// outside (end_signals.h) and does the end's work as ordinary code, on its
// own thread, while the run's threads go on undisturbed. What the end needs
// is made by the run and shown to the watcher for as long as it holds: the
// terminal's changes, a temporary file, the grid's target. An end then does,
// in this order:
//
// 1. stops the target's writes: none begins from then on (a thread that
//    would write waits for the process to end), and those under way finish,
//    for half a second at most; a pipe's, a FIFO's or a terminal's reader
//    gets the rest of the line under way, which the sink holds, so that it
//    has whole lines, or, where it takes nothing for that long, the count
//    told is of the whole lines it got;
// 2. cuts a regular file to the rows told, which also gives back the room
//    taken for the rest;
// 3. removes the temporary file;
// 4. erases the progress line and puts the terminal's settings back;
// 5. tells the rows the target holds, in the run's own words, unless the
//    reader has gone (SIGPIPE);
//
// and the process then ends by the signal or the event itself. A stop
// (Ctrl-Z) does step 4 and stops the process; once it is continued in the
// terminal's foreground the terminal is taken up again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "console.h"
#include "end_signals.h"

class FileSink;
class TargetAtAnEnd;

class EndWatcher {
 public:
  // Takes the ends and stops and starts the watcher's thread: first thing in
  // main, once. The watcher lasts as long as the process does, past main.
  // Where its thread cannot be had (a process short of memory), the
  // system's own actions stand, and started() is false.
  static EndWatcher& start();
  bool started() const { return started_; }
  EndWatcher(const EndWatcher&) = delete;
  EndWatcher& operator=(const EndWatcher&) = delete;

  // What an end puts back, removes and stops, each while it is set
  // (nullptr: nothing). Each is set and cleared under the end's lock.
  void watch_terminal(TerminalChanges* terminal);
  void watch_temporary(const std::string* path);
  void watch_target(TargetAtAnEnd* target);
  // The lock an EndLock takes, for the terminal, which changes nothing but
  // under it.
  std::recursive_mutex& end_lock() { return lock_; }

 private:
  friend class EndLock;

  EndWatcher() = default;
  void watch();
  [[noreturn]] void end(const end_signals::Event& event);
  void stop(const end_signals::Event& event);

  // Held by the run while it changes what an end reads, and by an end from
  // its start until the process ends.
  std::recursive_mutex lock_;
  bool started_ = false;
  TerminalChanges* terminal_ = nullptr;
  const std::string* temporary_ = nullptr;
  TargetAtAnEnd* target_ = nullptr;
  EndOutput output_;
};

// While one lives, no end or stop begins, so that the run can change what an
// end reads as one step: a temporary file made and named, the terminal's
// settings and what it shows. An end that has begun keeps it waiting until
// the process ends. They nest.
class EndLock {
 public:
  explicit EndLock(EndWatcher& ends) : held_(ends.lock_) {}

 private:
  std::lock_guard<std::recursive_mutex> held_;
};

// While one lives, an end (or a stop) does its work with `thing`, shown to
// the watcher by its member `watch` and taken away again when it goes.
template <typename Thing, void (EndWatcher::*watch)(Thing*)>
class WatchedAtAnEnd {
 public:
  WatchedAtAnEnd(EndWatcher& ends, Thing& thing) : ends_(ends) { (ends_.*watch)(&thing); }
  ~WatchedAtAnEnd() { (ends_.*watch)(nullptr); }
  WatchedAtAnEnd(const WatchedAtAnEnd&) = delete;
  WatchedAtAnEnd& operator=(const WatchedAtAnEnd&) = delete;

 private:
  EndWatcher& ends_;
};

// While one lives, an end or a stop puts the terminal's changes back.
using TerminalPutBackAtAnEnd = WatchedAtAnEnd<TerminalChanges, &EndWatcher::watch_terminal>;

// While one lives, an end removes the file at the path: a picture on its
// way to its place, named once it is made, under the same lock.
using RemovedAtAnEnd = WatchedAtAnEnd<const std::string, &EndWatcher::watch_temporary>;

// The grid's target as an end sees it, from before it is opened until it is
// closed: an end stops its writes, cuts a regular file to the rows told
// where the run has written past them, and tells the rows it holds in the
// run's words, made with it ("cellgrid: Cell.txt holds " and " of 300
// rows\n", around the count, and what may follow them).
class TargetAtAnEnd {
 public:
  TargetAtAnEnd(EndWatcher& ends, std::string before_count, std::string after_count);
  ~TargetAtAnEnd();
  TargetAtAnEnd(const TargetAtAnEnd&) = delete;
  TargetAtAnEnd& operator=(const TargetAtAnEnd&) = delete;

  // Once the target is open, its sink, which knows its lines' length; until
  // then an end leaves it as it is and tells nothing, since whatever it
  // holds is not this run's. A regular file is cut at an end where `cuts`
  // (the run writes it from its start), or once the run begins to write
  // past what it read back.
  void opened(FileSink& sink, bool cuts = true);
  void cuts_from_now() { cuts_ = true; }
  // The rows the file now holds whole, in order, from its start.
  void rows_written(std::int32_t rows) { rows_told_ = rows; }
  // Before the target is closed: from then on it is neither cut nor told.
  void closing();

 private:
  friend class EndWatcher;

  EndWatcher& ends_;
  const std::string before_count_;
  const std::string after_count_;
  FileSink* sink_ = nullptr;
  std::atomic<bool> cuts_{false};
  std::atomic<std::int32_t> rows_told_{0};
};
