// cellgrid --picture: a grid file, checked as it is read, drawn as a PNG
// that takes the picture's place only once it is whole.
#pragma once

#include <string>

#include "failure.h"

// Reads the grid in the file `grid` and writes its picture to `picture`,
// through a file of its own beside it that replaces `picture` when whole.
Failure write_picture_file(const std::string& grid, const std::string& picture);
