// The command line: no arguments runs the dialogue; --help and --version
// answer and end.
#pragma once

#include <string>

enum class Request { kRun, kHelp, kVersion, kUnknown };

// What the arguments ask for; for kUnknown, the first argument not known.
Request read_arguments(int argc, const char* const* argv, std::string& unknown);

// The text of --help.
extern const char kUsage[];
