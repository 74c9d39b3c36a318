#include <windows.h>

#include <cstdlib>
#include <iostream>

#include "console.h"

namespace {

bool is_console(DWORD standard_handle) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

}  // namespace

bool stderr_is_smart_terminal() { return is_console(STD_ERROR_HANDLE); }

void pause_for_key() {
  std::cout.flush();
  // The command processor's own pause prints its prompt and waits for a key.
  if (is_console(STD_INPUT_HANDLE)) std::system("pause");
}
