#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

#include "console.h"
#include "disk.h"
#include "win32_text.h"

namespace {

bool is_console(DWORD standard_handle) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

volatile LONG status_shown = 0;
// The status line is drawn at the cursor, after what its row holds there,
// with carriage returns and text alone: a console that shows itself in a
// terminal (Wine's) puts those where the cursor really is, which positions
// in its buffer need not match. The row's text before the cursor is written
// again after each draw, so that the cursor ends where it stood.
wchar_t status_prefix[512];
DWORD status_prefix_length = 0;
DWORD status_room = 0;   // columns for the text: one short of the row's end
DWORD status_drawn = 0;  // columns the last text took

void write_console(HANDLE console, const wchar_t* text, std::size_t length) {
  DWORD written;
  if (length > 0) WriteConsoleW(console, text, DWORD(length), &written, nullptr);
}

// Back to the row's start, its text before the cursor, then `text`, blanks
// over the rest of what was drawn, and back to where the cursor stood.
void draw_at_cursor(HANDLE console, std::wstring_view text) {
  static wchar_t line[2048];
  std::size_t at = 0;
  const auto put = [&](std::wstring_view part) {
    const std::size_t now = std::min(part.size(), std::size(line) - at);
    std::copy_n(part.begin(), now, line + at);
    at += now;
  };
  const std::wstring_view prefix(status_prefix, status_prefix_length);
  put(L"\r");
  put(prefix);
  put(text);
  for (std::size_t blank = text.size(); blank < status_drawn; ++blank) put(L" ");
  put(L"\r");
  put(prefix);
  write_console(console, line, at);
  status_drawn = DWORD(text.size());
}

void blank_status_row(HANDLE console) { draw_at_cursor(console, {}); }

// A file to remove before the program ends by a console event, if any.
wchar_t removed_if_ended[4096];
volatile LONG removal_pending = 0;

// The grid file being written and the rows it holds, told before the end.
char rows_file[4096];
volatile LONG rows_told = 0;
volatile LONG rows_written = 0;
volatile LONG rows_total = 0;
// The grid file that is cut to the rows told, and the writes into it at
// offsets that are under way.
volatile LONG cut_file_number = -1;
std::uint64_t cut_line_bytes = 0;
volatile LONG writes_under_way = 0;
volatile LONG ending = 0;
// From the start of a run until the status line is erased.
volatile LONG run_quiet = 0;

// Ctrl-C, Ctrl-Break or a closing window during a long run: the line and a
// file being written go first, and the rows the grid file holds are told;
// then the event ends the program as it would have.
BOOL WINAPI on_console_event(DWORD) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (InterlockedExchange(&status_shown, 0)) blank_status_row(error);
  if (InterlockedExchange(&removal_pending, 0)) DeleteFileW(removed_if_ended);
  // The run goes on beside this thread and may tell more rows meanwhile: the
  // file is cut to the rows read here, and those are the rows told.
  const long rows = rows_written;
  if (cut_file_number >= 0 && rows_told) {
    // The writes under way end in a moment, and none starts after.
    InterlockedExchange(&ending, 1);
    while (writes_under_way > 0) Sleep(1);
    cut_file(int(cut_file_number), std::uint64_t(rows) * cut_line_bytes);
  }
  if (InterlockedExchange(&rows_told, 0)) {
    char told[4200];
    if (std::snprintf(told, sizeof told, "cellgrid: %s holds %ld of %ld rows\n", rows_file, rows,
                      long(rows_total)) > 0)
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
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    const COORD cursor = info.dwCursorPosition;
    DWORD read = 0;
    const DWORD before = std::min<DWORD>(DWORD(cursor.X), DWORD(std::size(status_prefix)));
    if (before > 0 &&
        !ReadConsoleOutputCharacterW(console, status_prefix, before, COORD{0, cursor.Y}, &read))
      return;
    status_prefix_length = read;
    status_room = DWORD(std::max(0, info.dwSize.X - cursor.X - 1));
    status_drawn = 0;
    if (status_room == 0) return;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    InterlockedExchange(&status_shown, 1);
  }
  // Names are shown in the console's own wide characters, whatever its code
  // page; the text is cut to the room, as on other terminals.
  const std::wstring all = wide(text);
  draw_at_cursor(console, std::wstring_view(all).substr(0, status_room));
}

void erase_status_line() {
  const bool was_shown = InterlockedExchange(&status_shown, 0);
  const bool was_quiet = InterlockedExchange(&run_quiet, 0);
  if (was_shown) blank_status_row(GetStdHandle(STD_ERROR_HANDLE));
  if ((was_shown || was_quiet) && !removal_pending && !rows_told && cut_file_number < 0)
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

void cut_to_rows_if_ended(int file, std::uint64_t line_bytes) {
  cut_line_bytes = line_bytes;
  InterlockedExchange(&cut_file_number, file);
  if (file >= 0) {
    SetConsoleCtrlHandler(on_console_event, TRUE);
  } else if (!status_shown && !run_quiet && !rows_told && !removal_pending) {
    SetConsoleCtrlHandler(on_console_event, FALSE);
  }
}

bool begin_write_at() {
  InterlockedIncrement(&writes_under_way);
  if (!ending) return true;
  InterlockedDecrement(&writes_under_way);
  return false;
}

void end_write_at() { InterlockedDecrement(&writes_under_way); }

void remove_if_ended(const char* path) {
  const std::wstring name = path ? wide(path) : std::wstring();
  if (!path || name.size() >= std::size(removed_if_ended)) {
    InterlockedExchange(&removal_pending, 0);
    if (!status_shown && !run_quiet && !rows_told && cut_file_number < 0)
      SetConsoleCtrlHandler(on_console_event, FALSE);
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
