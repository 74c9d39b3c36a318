// What the disk offers the grid file, kept apart for each platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

struct Room {
  // Bytes a new `file` could take where it really lands (through symbolic
  // links): that file system's free space, plus the blocks that truncating the
  // file now there gives back (none for a sparse file's holes). Unknown when
  // the system cannot tell, or when the file is not a regular file (a FIFO or
  // a device takes no room).
  std::optional<std::uint64_t> free;
  // The largest regular file this process may write, where a limit is set.
  std::optional<std::uint64_t> size_limit;
};

Room room_for_replacing(const char* file);

// The end of a line in a text file here: CR LF on Windows.
extern const char kLineEnd[];

// Opens file for writing, in binary mode, created if absent, and holds it against
// other writers until it is closed; only once it is held is it emptied. A
// write past the file size limit fails like any other failed write. Null on
// failure with errno set, and held_elsewhere true when another process holds
// the file.
std::FILE* open_held(const char* file, bool& held_elsewhere);
