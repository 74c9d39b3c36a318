// Holds Cell.txt as a reader that keeps writers out would: open for reading,
// shared with readers only. Makes the file "held" once it has it, and lets go
// once that file is gone (or after a minute).
#include <windows.h>

int main() {
  const HANDLE file = CreateFileW(L"Cell.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const HANDLE marker = CreateFileW(L"held", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  for (int waited = 0; GetFileAttributesW(L"held") != INVALID_FILE_ATTRIBUTES && waited < 3000;
       ++waited)
    Sleep(20);
  CloseHandle(file);
  return 0;
}
