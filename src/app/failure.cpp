/*
 * Joins a name and the reason for an error into one message.
 */
#include "failure.h"

#include <cstring>

std::string failure_of(std::string_view name, int error) {
  std::string failure(name);
  failure += ": ";
  failure += error != 0 ? std::strerror(error) : "input/output error";
  return failure;
}
