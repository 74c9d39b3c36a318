#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "console.h"
#include "text-win32.h"

namespace {

bool is_console(DWORD standard_handle) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

void write_console(HANDLE console, const wchar_t* text, std::size_t length) {
  DWORD written;
  if (length > 0) WriteConsoleW(console, text, DWORD(length), &written, nullptr);
}

}  // namespace

EndOutput::~EndOutput() = default;

void EndOutput::write(std::string_view text) { words_.append(text); }

void EndOutput::hand_over() {
  send(words_);
  words_.clear();
}

void EndOutput::send(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode, written;
  if (!GetConsoleMode(error, &mode)) {
    // Lines end in CR LF, as the runtime's text mode ends the program's others.
    std::string lines;
    for (const char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    WriteFile(error, lines.data(), DWORD(lines.size()), &written, nullptr);
    return;
  }
  // A console shows its wide characters, whatever its code page.
  const std::wstring units = wide(text);
  WriteConsoleW(error, units.data(), DWORD(units.size()), &written, nullptr);
}

// The status line is drawn on a row of its own, from its start, with
// carriage returns and text alone: a console that shows itself in a
// terminal (Wine's) puts those where the cursor really is, which positions
// in its buffer need not match.
struct Terminal::State {
  bool status_shown = false;
  DWORD status_room = 0;   // columns for the text: one short of the row's end
  DWORD status_drawn = 0;  // columns the last text took
  // Where the cursor was not at a row's start (after "Your choose: " when
  // both replies came on one line), the line went to the row below, so that
  // it does not follow the dialogue's text; the cursor goes back there once
  // the line is erased.
  bool moved_down = false;
  COORD dialogue_cursor = {};

  // Back to the row's start, then `text`, which takes `columns`, blanks over
  // the rest of what was drawn, and back to the row's start.
  void draw(HANDLE console, std::wstring_view text, DWORD columns) {
    wchar_t line[2048];
    std::size_t at = 0;
    const auto put = [&](std::wstring_view part) {
      const std::size_t now = std::min(part.size(), std::size(line) - at);
      for (std::size_t i = 0; i < now; ++i) line[at + i] = part[i];
      at += now;
    };
    put(L"\r");
    put(text);
    for (DWORD blank = columns; blank < status_drawn; ++blank) put(L" ");
    put(L"\r");
    write_console(console, line, at);
    status_drawn = columns;
  }

  void blank_status_row() {
    if (!status_shown) return;
    status_shown = false;
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    draw(console, {}, 0);
    if (moved_down) SetConsoleCursorPosition(console, dialogue_cursor);
    moved_down = false;
  }
};

Terminal::Terminal(std::recursive_mutex& end_lock) : end_lock_(end_lock), state_(new State) {}

Terminal::~Terminal() = default;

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

// One short of a row's end: the line starts a row of its own.
std::size_t Terminal::status_columns() {
  const std::lock_guard<std::recursive_mutex> lock(end_lock_);
  if (state_->status_shown) return state_->status_room;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return std::size_t(std::max(0, info.dwSize.X - 1));
}

void Terminal::show_status_line(std::string_view text, std::size_t columns) {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  const std::lock_guard<std::recursive_mutex> lock(end_lock_);
  State& state = *state_;
  if (!state.status_shown) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    if (info.dwCursorPosition.X > 0) {
      const SHORT column = info.dwCursorPosition.X;
      write_console(console, L"\n", 1);
      if (!GetConsoleScreenBufferInfo(console, &info)) return;
      state.moved_down = true;
      state.dialogue_cursor = COORD{column, SHORT(info.dwCursorPosition.Y - 1)};
    }
    state.status_room = DWORD(std::max(0, info.dwSize.X - 1));
    state.status_drawn = 0;
    if (state.status_room == 0) return;
    state.status_shown = true;
  }
  // Names are shown in the console's own wide characters, whatever its code
  // page; the caller cut the text to the columns of the room. No memory is
  // taken for it.
  wchar_t units[512];
  const int made =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), units, int(std::size(units)));
  if (made <= 0 || columns > state.status_room) return;
  state.draw(console, std::wstring_view(units, std::size_t(made)), DWORD(columns));
}

void Terminal::erase_status_line() {
  const std::lock_guard<std::recursive_mutex> lock(end_lock_);
  state_->blank_status_row();
}

// The console echoes keys only while a program reads them, so none is echoed
// during a run.
void Terminal::quiet_keys() {}

void Terminal::pause_for_key() {
  std::cout.flush();
  // The command processor's own pause prints its prompt and waits for a key;
  // only where the prompt shows on the console that the key comes from. Keys
  // typed before the prompt, during a long run, do not count.
  if (!is_console(STD_INPUT_HANDLE) || !is_console(STD_OUTPUT_HANDLE)) return;
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  std::system("pause");
}

// The status line is blanked in the console itself, which never waits.
void Terminal::put_back_for_the_shell(EndOutput&) { state_->blank_status_row(); }

// Windows has no job control: nothing stops the run.
void Terminal::make_again_after_continue() {}
