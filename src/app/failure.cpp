/*
 * Builds the command-line and system kinds of Problem, and joins a system failure's name and
 * reason only when words() is called.
 */
#include "failure.h"

#include <cstring>
#include <utility>

Problem Problem::command_line(std::string words) {
  Problem problem(std::move(words));
  problem.kind_ = Kind::kCommandLine;
  return problem;
}

Problem Problem::system(std::string_view name, int error) {
  Problem problem{std::string(name)};
  problem.kind_ = Kind::kSystem;
  problem.error_ = error;
  return problem;
}

std::string Problem::words() const {
  if (kind_ != Kind::kSystem) return words_;
  return words_ + ": " + (error_ != 0 ? std::strerror(error_) : "input/output error");
}

// Needs an expiring Problem: its contents move into the result.
Problem Problem::then_tell(std::string line) && {
  lines_after_.push_back(std::move(line));
  return std::move(*this);
}
