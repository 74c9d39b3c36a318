#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "disk.h"

namespace fs = std::filesystem;

namespace {

// The free space of the volume of the current folder.
std::optional<std::uint64_t> free_bytes_here() {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(L".", &available, nullptr, nullptr)) return std::nullopt;
  return std::uint64_t(available.QuadPart);
}

// The free space of the volume that an open file lies on, asked of its handle:
// no path to spell in a code page or to fit in MAX_PATH, and links followed
// as the open followed them.
std::optional<std::uint64_t> free_bytes_of(HANDLE file) {
  IO_STATUS_BLOCK status;
  FILE_FS_FULL_SIZE_INFORMATION size;
  if (NtQueryVolumeInformationFile(file, &status, &size, sizeof size, FileFsFullSizeInformation) !=
      0)
    return std::nullopt;
  return std::uint64_t(size.CallerAvailableAllocationUnits.QuadPart) *
         size.SectorsPerAllocationUnit * size.BytesPerSector;
}

// Closes fd, keeping the errno of the failure that made the caller give up.
int give_up(int fd) {
  const int reason = errno;
  _close(fd);
  errno = reason;
  return -1;
}

// The errno for a failed WriteFile.
int write_errno(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

// The byte that a writer of the grid file locks, far past any grid, so that
// the lock keeps out other writers and no reader. Wine makes it a POSIX lock
// that the Linux build sees, and takes the Linux build's lock for one.
constexpr std::uint64_t kLockedByte = std::uint64_t(1) << 62;

bool lock_writer_byte(HANDLE file) {
  OVERLAPPED at = {};
  at.Offset = DWORD(kLockedByte);
  at.OffsetHigh = DWORD(kLockedByte >> 32);
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// Who keeps the file from being opened for writing: a writer holds its
// byte, anyone else merely has it open.
HeldBy holder_of(const fs::path& file) {
  const HANDLE peek = CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (peek == INVALID_HANDLE_VALUE) return HeldBy::kOther;
  const bool writer = !lock_writer_byte(peek);
  CloseHandle(peek);
  return writer ? HeldBy::kWriter : HeldBy::kOther;
}

}  // namespace

Room room_for_replacing(const char* file) {
  Room room;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, and counts as absent.
  const HANDLE old = CreateFileW(fs::path(file).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    room.free = free_bytes_here();
    return room;
  }
  if (GetFileType(old) == FILE_TYPE_DISK) {
    room.free = free_bytes_of(old);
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

// Windows has no file size limit, and no signal for one.
void fail_writes_past_the_size_limit() {}

int open_held(const char* file, HeldBy& held_by) {
  held_by = HeldBy::kNobody;
  // Other writers are denied for as long as the file is open; readers are not.
  // Not truncated yet: the file may be another run's, still being written.
  const fs::path path = file;
  const int fd =
      _wsopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    if (_doserrno == ERROR_SHARING_VIOLATION) held_by = holder_of(path);
    return -1;
  }
  const HANDLE opened = HANDLE(_get_osfhandle(fd));
  // Held as well by a lock, which a writer on the other side of Wine sees.
  if (GetFileType(opened) == FILE_TYPE_DISK && !lock_writer_byte(opened) &&
      GetLastError() == ERROR_LOCK_VIOLATION) {
    held_by = HeldBy::kWriter;
    errno = EAGAIN;
    return give_up(fd);
  }
  // Only a file with something in it is truncated: a new one need not pay
  // for what a truncation costs the file system.
  if (GetFileType(opened) == FILE_TYPE_DISK && _filelengthi64(fd) > 0 && _chsize(fd, 0) != 0)
    return give_up(fd);
  return fd;
}

bool create_if_absent(const char* file) {
  const int fd = _wsopen(fs::path(file).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                         _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno == EEXIST;
  return _close(fd) == 0;
}

// WriteFile itself: the runtime's _write takes a short write for a failure,
// with a stale errno, and says nothing of the bytes that went.
bool write_all(int file, const char* bytes, std::size_t count) {
  const HANDLE handle = HANDLE(_get_osfhandle(file));
  while (count > 0) {
    DWORD written = 0;
    const DWORD now = DWORD(count < 0x40000000 ? count : 0x40000000);
    if (!WriteFile(handle, bytes, now, &written, nullptr)) {
      errno = write_errno(GetLastError());
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += written;
    count -= written;
  }
  return true;
}

bool close_file(int file) { return _close(file) == 0; }

int create_beside(const std::string& path, std::string& made) {
  // A name of this process's own, tried with a count until one is free. It
  // may be deleted while open, so that a program ended by Ctrl-C leaves none.
  for (unsigned tries = 0; tries < 100; ++tries) {
    const std::string name =
        path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(tries);
    const HANDLE file =
        CreateFileW(fs::path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
      return -1;
    }
    const int fd = _open_osfhandle(intptr_t(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(file);
      return -1;
    }
    made = name;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(fs::path(from).c_str(), fs::path(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

bool remove_file(const std::string& path) { return _wunlink(fs::path(path).c_str()) == 0; }
