// The words of the usage text that differ between the platforms, kept apart
// for each (platform_words-posix.cpp, platform_words-win32.cpp), and how the
// platform's shell reads a word of a command.
#pragma once

#include <string>

// Where the whole manual is: "cellgrid(1)", or the text file beside the .exe.
extern const char kManualPlace[];
// The usage text's examples of replies piped in, as the platform's shell
// takes them.
extern const char kPipedExamples[];
// True where /? asks for help, as it does of Windows' own programs.
extern const bool kSlashAsksForHelp;
// The lines of the exit status for a run that was ended from outside: by a
// signal on POSIX, by a console event on Windows.
extern const char kEndedFromOutside[];

// The word as the platform's shell takes it back in a command, whatever it
// holds: quoted for a POSIX shell, or for cmd.exe and the C runtime's split
// of the command line, where it needs to be.
std::string shell_word(const std::string& word);
