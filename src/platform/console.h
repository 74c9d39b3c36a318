// What the program needs of the console, kept apart for each platform.
#pragma once

#include <cstdint>
#include <string_view>

// Writes text, UTF-8, to standard error in a form it can show: a Windows
// console gets its wide characters, whatever its code page; a file, a pipe
// or a POSIX terminal gets the bytes. Takes no memory.
void write_error(std::string_view text);

// True when standard error is a terminal that can have a line rewritten in
// place (on POSIX, TERM set and not "dumb").
bool stderr_is_smart_terminal();

// A line of status on standard error, on the line below the cursor, for a
// long run on a smart terminal. It never moves the cursor, never covers what
// the screen shows and never wraps: the text is cut to the terminal's width as
// it is now. An early end erases it first. Takes no memory.
void show_status_line(std::string_view text);
void erase_status_line();

// For a run that may show the status line, from its start: keys typed are
// not echoed, so that none joins the dialogue's next line, and an early end
// hands the terminal back, as it does while the line shows, until
// erase_status_line.
void quiet_keys();

// Waits for a key press, so that a console window stays open until its last
// message has been read. Standard output is flushed first. Nothing is shown
// and nothing waits unless standard input and standard output are both
// terminals: nobody could press a key, or nobody would see the prompt.
void pause_for_key();
