#include "replies.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "disk.h"

namespace {

std::string refused(const char* problem) {
  return std::string(problem) + "; expected a whole number from 0 to 2147483647";
}

// Standard input failed, rather than ended: a closed descriptor, a folder.
Failure input_failure(const RuntimeFailure& failure) {
  if (!std::ferror(stdin)) return std::nullopt;
  return failure_of("standard input", failure.reason());
}

}  // namespace

Failure read_count(std::istream& in, std::int32_t& n) {
  const RuntimeFailure failure;
  if (in >> n) {
    // The reply ends at white space or at the end of input: 5abc, 1e3 or 0x10 is not a count.
    const int next = in.peek();
    if (next != std::char_traits<char>::eof() && !std::isspace(next))
      return refused("the count of cells is not a whole number");
    if (n < 0) return refused("the count of cells is negative");
    return std::nullopt;
  }
  if (Failure unreadable = input_failure(failure)) return unreadable;
  if (n == std::numeric_limits<std::int32_t>::max())
    return refused("the count of cells is too large");
  if (n == std::numeric_limits<std::int32_t>::min())
    return refused("the count of cells is negative");
  if (in.eof()) return refused("no count of cells: input ended");
  return refused("the count of cells is not a whole number");
}

Failure read_count_word(const std::string& word, std::int32_t& n) {
  std::istringstream in(word);
  if (Failure not_a_count = read_count(in, n)) {
    // A word that ends before its digits ("-") ended no input.
    if (in.eof() && n == 0) return refused("the count of cells is not a whole number");
    return not_a_count;
  }
  if (!(in >> std::ws).eof()) return refused("the count of cells is not a whole number");
  return std::nullopt;
}

Failure read_choice(std::istream& in, Fill& fill) {
  std::int32_t antworten = 0;  // the reply to the choice
  const RuntimeFailure failure;
  fill = Fill::kIncorrect;
  if (!(in >> antworten)) return input_failure(failure);
  if (antworten == 1) fill = Fill::kZero;
  if (antworten == 2) fill = Fill::kSwitching;
  return std::nullopt;
}
