// The words of the usage text that differ between the platforms, kept apart
// for each (platform_words-posix.cpp, platform_words-win32.cpp).
#pragma once

// Where the whole manual is: "cellgrid(1)", or the text file beside the .exe.
extern const char kManualPlace[];
// True where /? asks for help, as it does of Windows' own programs.
extern const bool kSlashAsksForHelp;
// The lines of the exit status for a run that was ended from outside: by a
// signal on POSIX, by a console event on Windows.
extern const char kEndedFromOutside[];
