#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

#include "console.h"
#include "win32_text.h"

namespace {

bool is_console(DWORD standard_handle) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

volatile LONG status_shown = 0;
// The row below the cursor when the line was first drawn: keys typed during
// the run move the cursor, not the line.
volatile LONG status_row_number = 0;

// The status line is written into the screen buffer directly, so the cursor
// never moves.
bool status_row(HANDLE console, COORD& start, SHORT& width) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return false;
  if (status_row_number >= info.dwSize.Y) return false;
  start = COORD{0, SHORT(status_row_number)};
  width = info.dwSize.X;
  return true;
}

void blank_status_row(HANDLE console) {
  COORD start;
  SHORT width;
  DWORD written;
  if (status_row(console, start, width))
    FillConsoleOutputCharacterA(console, ' ', DWORD(width), start, &written);
}

// A file to remove before the program ends by a console event, if any.
wchar_t removed_if_ended[4096];
volatile LONG removal_pending = 0;

// The grid file being written and the rows it holds, told before the end.
char rows_file[4096];
volatile LONG rows_told = 0;
volatile LONG rows_written = 0;
volatile LONG rows_total = 0;
// From the start of a run until the status line is erased.
volatile LONG run_quiet = 0;

// Ctrl-C, Ctrl-Break or a closing window during a long run: the line and a
// file being written go first, and the rows the grid file holds are told;
// then the event ends the program as it would have.
BOOL WINAPI on_console_event(DWORD) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (InterlockedExchange(&status_shown, 0)) blank_status_row(error);
  if (InterlockedExchange(&removal_pending, 0)) DeleteFileW(removed_if_ended);
  if (InterlockedExchange(&rows_told, 0)) {
    char told[4200];
    if (std::snprintf(told, sizeof told, "cellgrid: %s holds %ld of %ld rows\n", rows_file,
                      long(rows_written), long(rows_total)) > 0)
      write_error(told);
  }
  return FALSE;
}

}  // namespace

void write_error(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(error, &mode)) {
    std::cerr << text << std::flush;
    return;
  }
  // A piece at a time, each ending before a character's first byte.
  wchar_t units[256];
  while (!text.empty()) {
    std::size_t piece = std::min<std::size_t>(text.size(), std::size(units));
    while (piece < text.size() && piece > 0 && (text[piece] & 0xc0) == 0x80) --piece;
    const int made =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(piece), units, int(std::size(units)));
    DWORD written;
    if (made > 0) WriteConsoleW(error, units, DWORD(made), &written, nullptr);
    text.remove_prefix(piece);
  }
}

bool stderr_is_smart_terminal() { return is_console(STD_ERROR_HANDLE); }

void show_status_line(std::string_view text) {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  if (!status_shown) {
    // A newline makes sure that the row below exists, scrolling if it must;
    // then the cursor goes back to where it stood.
    CONSOLE_SCREEN_BUFFER_INFO before, after;
    DWORD written;
    if (!GetConsoleScreenBufferInfo(console, &before) ||
        !WriteConsoleA(console, "\n", 1, &written, nullptr) ||
        !GetConsoleScreenBufferInfo(console, &after))
      return;
    SetConsoleCursorPosition(console,
                             COORD{before.dwCursorPosition.X, SHORT(after.dwCursorPosition.Y - 1)});
    InterlockedExchange(&status_row_number, after.dwCursorPosition.Y);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    InterlockedExchange(&status_shown, 1);
  }
  COORD start;
  SHORT width;
  if (!status_row(console, start, width)) return;
  // One column short of the width, as on other terminals; the rest blanks
  // what a longer line left. Names are shown in the console's own wide
  // characters, whatever its code page.
  static wchar_t line[1024];
  const std::size_t row = std::min<std::size_t>(std::size_t(width), std::size(line));
  const std::wstring all = wide(text);
  const std::wstring_view shown = std::wstring_view(all).substr(0, row - 1);
  std::fill(std::copy(shown.begin(), shown.end(), line), line + row, L' ');
  DWORD written;
  WriteConsoleOutputCharacterW(console, line, DWORD(row), start, &written);
}

void erase_status_line() {
  const bool was_shown = InterlockedExchange(&status_shown, 0);
  const bool was_quiet = InterlockedExchange(&run_quiet, 0);
  if (was_shown) blank_status_row(GetStdHandle(STD_ERROR_HANDLE));
  if ((was_shown || was_quiet) && !removal_pending && !rows_told)
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

// The console echoes keys only while a program reads them, so none is echoed
// during a run; the event is caught from its start.
void quiet_keys() {
  InterlockedExchange(&run_quiet, 1);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void tell_rows_if_ended(const char* file, std::int32_t rows, std::int32_t total) {
  if (!file || std::strlen(file) >= sizeof rows_file) {
    InterlockedExchange(&rows_told, 0);
    return;
  }
  if (!rows_told) std::strcpy(rows_file, file);
  InterlockedExchange(&rows_written, rows);
  InterlockedExchange(&rows_total, total);
  InterlockedExchange(&rows_told, 1);
}

void remove_if_ended(const char* path) {
  const std::wstring name = path ? wide(path) : std::wstring();
  if (!path || name.size() >= std::size(removed_if_ended)) {
    InterlockedExchange(&removal_pending, 0);
    if (!status_shown && !run_quiet && !rows_told) SetConsoleCtrlHandler(on_console_event, FALSE);
    return;
  }
  std::copy(name.begin(), name.end(), removed_if_ended);
  removed_if_ended[name.size()] = L'\0';
  InterlockedExchange(&removal_pending, 1);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void pause_for_key() {
  std::cout.flush();
  // The command processor's own pause prints its prompt and waits for a key;
  // only where the prompt shows on the console that the key comes from. Keys
  // typed before the prompt, during a long run, do not count.
  if (!is_console(STD_INPUT_HANDLE) || !is_console(STD_OUTPUT_HANDLE)) return;
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  std::system("pause");
}
