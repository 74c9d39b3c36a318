// The signals that end or stop the run, blocked in every thread and taken by
// the watcher's with sigwaitinfo.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "end_signals.h"

namespace end_signals {
namespace {

// What the watcher takes: set once, before any thread is made.
sigset_t taken;

// True for the signals whose default action ends or stops the run and that
// the watcher takes. Not these:
// - SIGKILL and SIGSTOP, which nothing can take;
// - the faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
//   SIGTRAP, SIGSYS, SIGABRT), which the system delivers to the thread at
//   fault;
// - SIGXFSZ, ignored, so that a write past the file size limit fails;
// - SIGTTIN and SIGTTOU, whose default the system's job control relies on:
//   blocked, a read from the terminal in the background would fail with EIO
//   instead of stopping the run, and the background run would change the
//   terminal's settings under the shell;
// - the signals ignored by default (SIGCHLD, SIGURG, SIGWINCH): a window's
//   new width is read at each redraw of the progress line.
bool watched(int number) {
  switch (number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
    case SIGABRT:
    case SIGXFSZ:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

void set_blocked(int number, int how) {
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, number);
  pthread_sigmask(how, &just_this, nullptr);
}

}  // namespace

void take_from_the_start() {
  sigemptyset(&taken);
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction now;
    // The C library's own signals cannot be asked for.
    if (!watched(number) || sigaction(number, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN) continue;
    sigaddset(&taken, number);
  }
  signal(SIGXFSZ, SIG_IGN);
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
}

bool start_waiting(void (*watch)(void* watcher), void* watcher) {
  // What the thread runs: set once, before it starts.
  static void (*run)(void*) = nullptr;
  static void* run_on = nullptr;
  run = watch;
  run_on = watcher;
  // Enough for the end's few calls, and little of an address space that a
  // limit may keep small.
  constexpr std::size_t kStackBytes = std::size_t(256) << 10;
  pthread_attr_t small;
  pthread_t thread;
  const auto start = [](void*) -> void* {
    run(run_on);
    return nullptr;
  };
  const bool started = pthread_attr_init(&small) == 0 &&
                       pthread_attr_setstacksize(&small, kStackBytes) == 0 &&
                       pthread_attr_setdetachstate(&small, PTHREAD_CREATE_DETACHED) == 0 &&
                       pthread_create(&thread, &small, start, nullptr) == 0;
  pthread_attr_destroy(&small);
  if (started) return true;
  pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
  sigemptyset(&taken);
  return false;
}

Event next_event() {
  for (;;) {
    const int number = sigwaitinfo(&taken, nullptr);
    if (number < 0) continue;
    switch (number) {
      case SIGTSTP:
        return {Kind::kStop, number};
      case SIGCONT:
        return {Kind::kContinue, number};
      case SIGPIPE:
        return {Kind::kReaderGone, number};
      default:
        return {Kind::kEnd, number};
    }
  }
}

// No handler was ever set, so each signal's action is its default: raised
// on this thread with the signal let in, it ends the process.
void end_as(const Event& event) {
  set_blocked(event.number, SIG_UNBLOCK);
  raise(event.number);
  _exit(128 + event.number);
}

// A continue that came since the stop was asked for has ended it: the
// system drops a stop that waits when a continue comes.
void stop_as(const Event& event) {
  sigset_t waiting;
  if (sigpending(&waiting) == 0 && sigismember(&waiting, SIGCONT)) return;
  set_blocked(event.number, SIG_UNBLOCK);
  raise(event.number);
  set_blocked(event.number, SIG_BLOCK);
}

// The write's own SIGPIPE waits, blocked, on the thread that wrote: the same
// signal sent to the process reaches the watcher, which ends the run.
void end_if_reader_gone(int error) {
  if (error != EPIPE || !sigismember(&taken, SIGPIPE)) return;
  kill(getpid(), SIGPIPE);
  for (;;) pause();
}

}  // namespace end_signals
