// What went wrong in a run, as a value with a kind: the kind decides the
// exit status, and the words are made once, where the one reporter
// (Dialogue::report) tells them as "cellgrid: " and the words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The name that stands for standard input or standard output, as a file.
inline const char kStandardStream[] = "-";

// The name of the file at path in messages: `stream` ("standard input",
// "standard output") for "-".
inline std::string name_in_messages(const std::string& path, const char* stream) {
  return path == kStandardStream ? stream : path;
}

class Problem {
 public:
  enum class Kind {
    kCommandLine,  // the command line not understood: status 2, as for other tools
    kRefusal,      // the program's own refusal (a count that is none, a grid too large,
                   // a held file, a file that is no grid, no memory): status 1
    kSystem,       // a call of the system failed on a file, for its reason: status 1
  };

  // A refusal in the program's own words, "Cell.txt: the grid needs ...".
  Problem(std::string words) : kind_(Kind::kRefusal), words_(std::move(words)) {}  // NOLINT
  Problem(const char* words) : Problem(std::string(words)) {}                      // NOLINT
  static Problem command_line(std::string words);
  // "name: " and the system's words for error, an errno value; where the
  // system gave none (0), "input/output error".
  static Problem system(std::string_view name, int error);

  Kind kind() const { return kind_; }
  // The errno of a system's failure; 0 for the others.
  int error() const { return error_; }
  int exit_status() const { return kind_ == Kind::kCommandLine ? 2 : 1; }
  // The words, and the lines told after them, each its own "cellgrid: ".
  std::string words() const;
  const std::vector<std::string>& lines_after() const { return lines_after_; }
  Problem then_tell(std::string line) &&;

 private:
  Kind kind_;
  std::string words_;  // for a system's failure, the name
  int error_ = 0;
  std::vector<std::string> lines_after_;
};

// Nothing when all went well.
using Failure = std::optional<Problem>;

inline Problem failure_of(std::string_view name, int error) { return Problem::system(name, error); }
