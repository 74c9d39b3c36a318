// cellgrid --picture: a grid file, checked as it is read, drawn as a PNG
// that takes the picture's place only once it is whole.
#pragma once

#include <cstdint>
#include <string>

#include "console.h"
#include "end_watcher.h"
#include "failure.h"

// Reads the grid in the file `grid` and writes its picture to `picture`,
// through a file of its own beside it that replaces `picture` when whole.
// "-" is standard input as the grid, standard output as the picture: read
// and written as they stand, as a pipe is. A fit that is not 0 is the most
// pixels the picture has a side. An end removes the file of its own; the
// progress line, where `progress` allows it, is the terminal's.
Failure write_picture_file(const std::string& grid, const std::string& picture, std::uint32_t fit,
                           bool progress, EndWatcher& ends, Terminal& terminal);
