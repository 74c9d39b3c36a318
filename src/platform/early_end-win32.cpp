// The end by a console event: Ctrl-C, Ctrl-Break or a closing window. The
// event comes on a thread of its own while the run goes on; it takes the
// lock that keep_out takes and never gives it back, so that nothing the end
// reads changes under it, and the program ends once the handler returns.
#include <windows.h>

#include <iterator>

#include "early_end_trigger.h"

namespace early_end::trigger {
namespace {

// What the end does, from catch_ends on.
const EndActions* actions = nullptr;

CRITICAL_SECTION& end_lock() {
  static struct Lock {
    CRITICAL_SECTION section;
    Lock() { InitializeCriticalSection(&section); }
  } lock;
  return lock.section;
}

BOOL WINAPI on_console_event(DWORD) {
  EnterCriticalSection(&end_lock());
  actions->end_now(true);
  // On to the next handler, the system's own, which ends the program.
  return FALSE;
}

}  // namespace

void keep_out() { EnterCriticalSection(&end_lock()); }

void let_in() { LeaveCriticalSection(&end_lock()); }

void catch_ends(const EndActions& end_actions) {
  actions = &end_actions;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void release_ends() { SetConsoleCtrlHandler(on_console_event, FALSE); }

void after_write_in_order() {}

void remove_now(const char* path) {
  static wchar_t name[4096];
  const int units = MultiByteToWideChar(CP_UTF8, 0, path, -1, name, int(std::size(name)));
  if (units > 0) DeleteFileW(name);
}

void tell_now(const char* text, std::size_t size) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode, written;
  if (!GetConsoleMode(error, &mode)) {
    // Lines end in CR LF, as the runtime's text mode ends the program's others.
    static char lines[8800];
    std::size_t at = 0;
    for (std::size_t i = 0; i < size && at + 2 <= std::size(lines); ++i) {
      if (text[i] == '\n') lines[at++] = '\r';
      lines[at++] = text[i];
    }
    WriteFile(error, lines, DWORD(at), &written, nullptr);
    return;
  }
  // A console shows its wide characters, whatever its code page.
  static wchar_t units[4400];
  const int made = MultiByteToWideChar(CP_UTF8, 0, text, int(size), units, int(std::size(units)));
  if (made > 0) WriteConsoleW(error, units, DWORD(made), &written, nullptr);
}

}  // namespace early_end::trigger
