// What went wrong in a run, in words for the user: "NAME: reason", which the
// program reports as "cellgrid: NAME: reason".
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name that stands for standard input or standard output, as a file.
inline const char kStandardStream[] = "-";

// The name of the file at path in messages: `stream` ("standard input",
// "standard output") for "-".
inline std::string name_in_messages(const std::string& path, const char* stream) {
  return path == kStandardStream ? stream : path;
}

// Nothing when all went well.
using Failure = std::optional<std::string>;

// "name: " and the system's words for error, an errno value; where the
// system gave none (0), "input/output error".
std::string failure_of(std::string_view name, int error);
