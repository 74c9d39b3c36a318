// What the program needs of the console, kept apart for each platform.
#pragma once

// True when standard error is a terminal that can have a line rewritten in
// place (on POSIX, TERM set and not "dumb").
bool stderr_is_smart_terminal();

// Waits for a key press, so that a console window stays open until its last
// message has been read. Standard output is flushed first. Nothing is shown
// and nothing waits when standard input is not a terminal, since nobody could
// press a key.
void pause_for_key();
