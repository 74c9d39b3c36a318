// How much room the disk has, kept apart for each platform.
#pragma once

#include <cstdint>

// Bytes that a new `file` in the current folder could take: the folder's free
// space, plus the blocks that truncating the file now there gives back (none for
// a sparse file's holes). False when the system cannot tell.
bool room_for_replacing(const char* file, std::uint64_t& room);
