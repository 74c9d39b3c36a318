// What the program needs of the console, kept apart for each platform.
#pragma once

#include <string_view>

// True when standard error is a terminal that can have a line rewritten in
// place (on POSIX, TERM set and not "dumb").
bool stderr_is_smart_terminal();

// A line of status on standard error, on the line below the cursor, for a
// long run on a smart terminal. It never moves the cursor, never covers what
// the screen shows and never wraps: the text is cut to the terminal's width as
// it is now. A signal that ends the program erases it first. Takes no memory.
void show_status_line(std::string_view text);
void erase_status_line();

// Waits for a key press, so that a console window stays open until its last
// message has been read. Standard output is flushed first. Nothing is shown
// and nothing waits unless standard input and standard output are both
// terminals: nobody could press a key, or nobody would see the prompt.
void pause_for_key();

// A file that is to go if a signal or a closed console window ends the
// program before it is finished: a picture being written. Null for none.
void remove_if_ended(const char* path);
