#include <sys/stat.h>
#include <sys/statvfs.h>

#include "disk.h"

bool room_for_replacing(const char* file, std::uint64_t& room) {
  struct statvfs folder;
  if (statvfs(".", &folder) != 0) return false;
  room = std::uint64_t(folder.f_bavail) * folder.f_frsize;
  struct stat old;
  // Another link keeps the old blocks in use.
  if (stat(file, &old) == 0 && S_ISREG(old.st_mode) && old.st_nlink == 1)
    room += std::uint64_t(old.st_blocks) * 512;
  return true;
}
