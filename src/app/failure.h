// What went wrong in a run, in words for the user: "NAME: reason", which the
// program reports as "cellgrid: NAME: reason".
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Nothing when all went well.
using Failure = std::optional<std::string>;

// "name: " and the system's words for error, an errno value; where the
// system gave none (0), "input/output error".
std::string failure_of(std::string_view name, int error);
