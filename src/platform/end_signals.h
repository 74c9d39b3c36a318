// The ends and stops that come to the run from outside, as the system gives
// them, kept apart for each platform: on POSIX the signals, which every
// thread blocks from the first line of main so that no handler ever runs
// and no system call of the run sees EINTR from them; on Windows the
// console's events (Ctrl-C, Ctrl-Break, a closed window), whose handler only
// hands them on. One thread waits for them (end_watcher.h) and does the
// end's work as ordinary code.
#pragma once

namespace end_signals {

enum class Kind {
  kEnd,         // ends the run, which tells how far it came
  kReaderGone,  // SIGPIPE: ends the run without a word
  kStop,        // SIGTSTP (Ctrl-Z): stops the run until it is continued
  kContinue,    // SIGCONT: the run goes on after a stop
};

struct Event {
  Kind kind;
  int number;  // the signal, or the console event
};

// First thing in main, before any thread or file is made: from now on the
// ends and stops wait for next_event, in this thread and every thread it
// starts. A signal ignored when the program started (nohup, a background
// job's SIGINT) stays ignored. A write past the file size limit fails like
// any other failed write (SIGXFSZ is ignored).
void take_from_the_start();

// Starts the thread that waits for them, running watch(watcher), with a
// small stack of its own, since it does little. Where no thread can be had,
// the system's own actions stand again, as in any program: false.
bool start_waiting(void (*watch)(void* watcher), void* watcher);

// Waits for the next end or stop; on the watcher's thread alone.
Event next_event();

// Ends the process as the event would have ended it, once the end's work is
// done: by the signal itself, so that the status is 128+N.
[[noreturn]] void end_as(const Event& event);

// Stops the process as the event would have stopped it; returns once it is
// continued.
void stop_as(const Event& event);

// For a write that failed with `error`, on any thread: where that says the
// reader has gone, and SIGPIPE would end the program, the run ends as SIGPIPE
// ends it, through the watcher, and this never returns. Returns otherwise:
// the failure is the caller's to report.
void end_if_reader_gone(int error);

}  // namespace end_signals
