// The console's events, handed on to the watcher. The system calls the
// handler on a thread of its own for each event; the handler waits there
// until the watcher has done the end's work and then passes the event on to
// the system's own handler, which ends the program as it always has.
#include <windows.h>

#include "end_signals.h"

namespace end_signals {
namespace {

HANDLE event_arrived = nullptr;  // set once an event waits for the watcher
HANDLE end_done = nullptr;       // set once the watcher has done the end's work
volatile LONG arrived_event = 0;

BOOL WINAPI hand_on(DWORD event) {
  InterlockedExchange(&arrived_event, LONG(event));
  SetEvent(event_arrived);
  WaitForSingleObject(end_done, INFINITE);
  return FALSE;
}

// What the watcher's thread runs: set once, before it starts.
void (*run)(void*) = nullptr;
void* run_on = nullptr;

DWORD WINAPI watch_events(void*) {
  run(run_on);
  return 0;
}

}  // namespace

// Windows has no file size limit, and no signal for one.
void take_from_the_start() {
  event_arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  end_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(hand_on, TRUE);
}

bool start_waiting(void (*watch)(void* watcher), void* watcher) {
  run = watch;
  run_on = watcher;
  const HANDLE thread = CreateThread(nullptr, 256 << 10, watch_events, nullptr,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread) {
    CloseHandle(thread);
    return true;
  }
  SetConsoleCtrlHandler(hand_on, FALSE);
  return false;
}

Event next_event() {
  WaitForSingleObject(event_arrived, INFINITE);
  return {Kind::kEnd, int(arrived_event)};
}

void end_as(const Event&) {
  SetEvent(end_done);
  for (;;) Sleep(INFINITE);
}

// Windows has no job control, and no SIGPIPE: a reader gone is a failed write.
void stop_as(const Event&) {}
void end_if_reader_gone(int) {}

}  // namespace end_signals
