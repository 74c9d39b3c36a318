#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "disk.h"

namespace {

std::optional<std::uint64_t> free_bytes(const char* folder) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr)) return std::nullopt;
  return std::uint64_t(available.QuadPart);
}

// The folder of the file that `old` really is, past any links, where the
// system can tell.
std::string final_folder(HANDLE old) {
  char path[MAX_PATH + 8];
  const DWORD length = GetFinalPathNameByHandleA(old, path, sizeof path, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof path) return ".";
  std::string folder(path, length);
  const std::string::size_type slash = folder.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return folder.substr(0, slash + 1);
}

}  // namespace

const char kLineEnd[] = "\r\n";

Room room_for_replacing(const char* file) {
  Room room;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, and counts as absent.
  const HANDLE old = CreateFileA(file, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    room.free = free_bytes(".");
    return room;
  }
  if (GetFileType(old) == FILE_TYPE_DISK) {
    room.free = free_bytes(final_folder(old).c_str());
    // The space allocated, not the length: a sparse file gives back only that.
    // Another link keeps it in use.
    FILE_STANDARD_INFO info;
    if (room.free && GetFileInformationByHandleEx(old, FileStandardInfo, &info, sizeof info) &&
        !info.Directory && info.NumberOfLinks == 1)
      *room.free += std::uint64_t(info.AllocationSize.QuadPart);
  }
  CloseHandle(old);
  return room;
}

std::FILE* open_held(const char* file, bool& held_elsewhere) {
  held_elsewhere = false;
  // Other writers are denied for as long as the file is open; readers are not.
  // Not truncated yet: the file may be another run's, still being written.
  const int fd = _sopen(file, _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    held_elsewhere = _doserrno == ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  const HANDLE opened = HANDLE(_get_osfhandle(fd));
  // Only a file with something in it is truncated: a new one need not pay
  // for what a truncation costs the file system.
  if (GetFileType(opened) == FILE_TYPE_DISK && _filelengthi64(fd) > 0 && _chsize(fd, 0) != 0) {
    const int reason = errno;
    _close(fd);
    errno = reason;
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (!stream) {
    const int reason = errno;
    _close(fd);
    errno = reason;
  }
  return stream;
}
