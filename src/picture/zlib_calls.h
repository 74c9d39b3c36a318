// The zlib calls the picture makes, its checksums, from a table. Where zlib
// is a shared library it is loaded only when the first picture is made: a run
// that writes a grid, which most runs do, then starts as quickly as a program
// without it.
#pragma once

#include <zlib.h>

#include <optional>
#include <string>

struct ZlibCalls {
  decltype(&::crc32) crc32;
  decltype(&::adler32) adler32;
  decltype(&::adler32_combine) adler32_combine;
};

// Loads zlib where it is loaded, once: nothing when its calls are ready, or
// why they cannot be ("libz.so.1: cannot open shared object file: ...").
std::optional<std::string> load_zlib();

// The calls, once load_zlib() has said they are ready.
const ZlibCalls& zlib();
