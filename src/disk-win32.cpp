#include <windows.h>

#include "disk.h"

bool room_for_replacing(const char* file, std::uint64_t& room) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(".", &available, nullptr, nullptr)) return false;
  room = available.QuadPart;
  const DWORD attributes = GetFileAttributesA(file);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // The space the file takes on disk, which for a sparse or compressed file is
    // less than its length.
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeA(file, &high);
    if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR)
      room += (std::uint64_t(high) << 32) | low;
  }
  return true;
}
