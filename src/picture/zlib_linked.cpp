// zlib linked into the program, as the static builds have it.
#include "zlib_calls.h"

namespace {

const ZlibCalls kLinked = {::crc32, ::adler32, ::adler32_combine};

}  // namespace

std::optional<std::string> load_zlib() { return std::nullopt; }

const ZlibCalls& zlib() { return kLinked; }
