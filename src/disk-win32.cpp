#include <windows.h>

#include "disk.h"

bool room_for_replacing(const char* file, std::uint64_t& room) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(".", &available, nullptr, nullptr)) return false;
  room = available.QuadPart;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, and adds nothing.
  const HANDLE old = CreateFileA(file, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) return true;
  // The space allocated, not the length: a sparse file gives back only that.
  // Another link keeps it in use.
  FILE_STANDARD_INFO info;
  if (GetFileInformationByHandleEx(old, FileStandardInfo, &info, sizeof info) && !info.Directory &&
      info.NumberOfLinks == 1)
    room += std::uint64_t(info.AllocationSize.QuadPart);
  CloseHandle(old);
  return true;
}
