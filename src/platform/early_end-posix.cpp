// The end by a signal. While anything is held, every signal whose default
// action ends the program is caught, and SIGTSTP, unless it was ignored when
// the program started (a background job's SIGINT, say): that stays ignored.
// Each handler runs with all other signals blocked. Workers take no signals
// (WorkerThreads), so every handler runs on the thread that runs the
// program, which is also the one that writes in order.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disk.h"
#include "early_end_trigger.h"

namespace early_end::trigger {
namespace {

// What the end does, from catch_ends on.
const EndActions* actions = nullptr;

struct sigaction first_actions[NSIG];
bool caught[NSIG];

// Signals held by keep_out, and the mask they had before.
int kept_out_depth = 0;
sigset_t mask_before;

// A signal that came while a write in order was under way, ending the run
// once that write has returned; 0 for none.
volatile sig_atomic_t pending_signal = 0;

// True for the signals whose default action ends the program.
bool ends_the_program(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// Ends or stops the program as the signal's default action would.
void raise_with_default_action(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
}

// A reader that has gone away asked for nothing more, and is told nothing.
void end_by(int signal_number) {
  actions->end_now(signal_number != SIGPIPE);
  raise_with_default_action(signal_number);
}

void on_ending_signal(int signal_number) {
  // The write's bytes are known only once it has returned.
  if (actions->write_in_order_under_way()) {
    pending_signal = signal_number;
    return;
  }
  end_by(signal_number);
}

struct sigaction action_for(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  action.sa_handler = handler;
  return action;
}

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  actions->hand_back_terminal();
  raise_with_default_action(signal_number);
  // Continued.
  const struct sigaction action = action_for(on_stop_signal);
  sigaction(signal_number, &action, nullptr);
  actions->take_up_terminal();
  errno = saved_errno;
}

void catch_signal(int signal_number, void (*handler)(int)) {
  const struct sigaction action = action_for(handler);
  if (sigaction(signal_number, &action, &first_actions[signal_number]) != 0) return;
  caught[signal_number] = true;
  if (first_actions[signal_number].sa_handler == SIG_DFL) return;
  sigaction(signal_number, &first_actions[signal_number], nullptr);
  caught[signal_number] = false;
}

}  // namespace

void keep_out() {
  if (kept_out_depth++ > 0) return;
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &mask_before);
}

void let_in() {
  if (--kept_out_depth == 0) sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

void catch_ends(const EndActions& end_actions) {
  actions = &end_actions;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (ends_the_program(signal_number)) catch_signal(signal_number, on_ending_signal);
  catch_signal(SIGTSTP, on_stop_signal);
}

void release_ends() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (caught[signal_number]) {
      sigaction(signal_number, &first_actions[signal_number], nullptr);
      caught[signal_number] = false;
    }
}

void after_write_in_order() {
  const int signal_number = pending_signal;
  if (signal_number == 0 || actions->write_in_order_under_way()) return;
  keep_out();
  end_by(signal_number);
}

void remove_now(const char* path) { unlink(path); }

void tell_now(const char* text, std::size_t size) {
  const int error = errno;
  struct stat status;
  // A terminal stopped by Ctrl-S, or a pipe whose reader reads nothing, would
  // keep a plain write waiting: a description of its own that never waits
  // takes the text or drops it. A regular file takes it at once.
  if (fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    write_all(STDERR_FILENO, text, size);
  } else {
    const int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
      write_all(own, text, size);
      close(own);
    } else {
      struct pollfd ready = {STDERR_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT))
        write_all(STDERR_FILENO, text, size);
    }
  }
  errno = error;
}

}  // namespace early_end::trigger
