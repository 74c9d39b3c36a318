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
// it is now. A signal that ends the program erases it first. Takes no memory.
void show_status_line(std::string_view text);
void erase_status_line();

// For a run that may show the status line, from its start: keys typed are
// not echoed, so that none joins the dialogue's next line, and signals are
// caught as they are while the line shows, until erase_status_line.
void quiet_keys();

// The grid file being written and the rows it holds so far: a signal that
// ends the program says so on standard error first, "cellgrid: FILE holds
// ROWS of TOTAL rows", so that a file cut short is not taken for whole.
// Null for none. Takes no memory.
void tell_rows_if_ended(const char* file, std::int32_t rows, std::int32_t total);

// The grid file as it is open, a regular file whose rows are written by
// several threads at their own offsets, or whose room was taken before it
// was written, and the bytes of its lines: a signal that ends the program
// first cuts it to the rows told above, so that it holds those and nothing
// past them, and gives back the room past them. -1 for none. Writes in
// order are made by the thread that takes the signal, so none is under way
// then.
void cut_to_rows_if_ended(int file, std::uint64_t line_bytes);

// A write at an offset into that file, from a thread that takes no signals,
// goes between these two: an end waits for the writes under way before it
// cuts the file, and once it has begun, begin_write_at is false and nothing
// is to be written.
bool begin_write_at();
void end_write_at();

// Waits for a key press, so that a console window stays open until its last
// message has been read. Standard output is flushed first. Nothing is shown
// and nothing waits unless standard input and standard output are both
// terminals: nobody could press a key, or nobody would see the prompt.
void pause_for_key();

// A file that is to go if a signal or a closed console window ends the
// program before it is finished: a picture being written. Null for none.
void remove_if_ended(const char* path);
