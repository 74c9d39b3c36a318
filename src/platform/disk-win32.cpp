#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <string>

#include "disk.h"
#include "text-win32.h"

namespace {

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

// The free space of the volume that a file not there yet lands on: that of
// its folder, opened as the file's open will find it, links followed.
std::optional<std::uint64_t> free_bytes_of_folder(const std::wstring& file) {
  const std::size_t cut = file.find_last_of(L"\\/:");
  std::wstring folder;
  if (cut == std::wstring::npos) {
    folder = L".";
  } else if (file[cut] == L':') {
    folder = file.substr(0, cut + 1) + L".";  // "E:g.txt": E:'s current folder
  } else if (cut == 0 || file[cut - 1] == L':') {
    folder = file.substr(0, cut + 1);  // a root: "\\" or "E:\\"
  } else {
    folder = file.substr(0, cut);
  }
  const HANDLE opened = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<std::uint64_t> free = free_bytes_of(opened);
  CloseHandle(opened);
  return free;
}

// Closes fd, which the caller gives up for `reason`.
Opened give_up(int fd, SystemError reason, HeldBy held_by = HeldBy::kNobody) {
  _close(fd);
  return {-1, reason, held_by};
}

// The errno for a system error, one table for every call, as libuv's
// uv_translate_sys_error has it.
SystemError errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    // Another program's share mode or lock: a held file, told apart by who
    // holds it.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    // Wine says the last when the reader of a pipe has gone.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

// The most UTF-16 units a name in a folder can have.
constexpr std::size_t kLongestName = 255;

// The byte that a writer of the grid file locks, far past any grid, so that
// the lock keeps out other writers and no reader. Wine makes it a POSIX lock
// that the Linux build sees, and takes the Linux build's lock for one.
constexpr std::uint64_t kLockedByte = std::uint64_t(1) << 62;

OVERLAPPED at_locked_byte() {
  OVERLAPPED at = {};
  at.Offset = DWORD(kLockedByte);
  at.OffsetHigh = DWORD(kLockedByte >> 32);
  return at;
}

// A writer locks the byte for itself; a reader shares it with other readers.
bool lock_writer_byte(HANDLE file) {
  OVERLAPPED at = at_locked_byte();
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

bool lock_reader_byte(HANDLE file) {
  OVERLAPPED at = at_locked_byte();
  return LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// True when a writer holds its byte: even a reader's lock is refused then;
// other readers' locks are not.
bool writer_holds_byte(HANDLE file) {
  if (lock_reader_byte(file)) {
    OVERLAPPED at = at_locked_byte();
    UnlockFileEx(file, 0, 1, 0, &at);
    return false;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

// Who keeps the file from being opened for writing: a writer holds its
// byte, anyone else merely has it open.
HeldBy holder_of(const std::wstring& file) {
  const HANDLE peek = CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (peek == INVALID_HANDLE_VALUE) return HeldBy::kOther;
  const bool writer = writer_holds_byte(peek);
  CloseHandle(peek);
  return writer ? HeldBy::kWriter : HeldBy::kOther;
}

// True for the names that Windows keeps for its devices in every folder:
// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, with or without an
// ending (CON.png is the console too).
bool is_device_name(const std::wstring& path) {
  std::wstring name = path.substr(path.find_last_of(L"\\/:") + 1);
  name = name.substr(0, name.find(L'.'));
  while (!name.empty() && name.back() == L' ') name.pop_back();
  for (wchar_t& c : name) c = wchar_t(towupper(c));
  if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL") return true;
  return name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
         name[3] >= L'1' && name[3] <= L'9';
}

}  // namespace

Room room_for_replacing(const char* file) {
  Room room;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, and counts as absent.
  const HANDLE old = CreateFileW(wide(file).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    room.free = free_bytes_of_folder(wide(file));
    return room;
  }
  if (GetFileType(old) == FILE_TYPE_DISK) {
    room.free = free_bytes_of(old);
    // The space allocated, not the length: a sparse file gives back only
    // that. The file is emptied in place, so it comes back whatever its links.
    FILE_STANDARD_INFO info;
    if (GetFileInformationByHandleEx(old, FileStandardInfo, &info, sizeof info) &&
        !info.Directory) {
      room.file_bytes = std::uint64_t(info.EndOfFile.QuadPart);
      room.file_blocks = std::uint64_t(info.AllocationSize.QuadPart);
      if (room.free) *room.free += room.file_blocks;
    }
  }
  CloseHandle(old);
  return room;
}

// The room a file has is taken from its start: a file that is not sparse,
// as the program's never are, has it so.
std::uint64_t room_taken_within(const char* file, std::uint64_t offset, std::uint64_t bytes) {
  const Room room = room_for_replacing(file);
  if (room.file_blocks <= offset) return 0;
  return std::min(bytes, room.file_blocks - offset);
}

Opened open_held(const char* file, const Hold& hold) {
  // Other writers are denied for as long as the file is open; readers are
  // not. Runs in place share the file, each holding its own bytes by a lock.
  // Not truncated yet: the file may be another run's, still being written.
  const std::wstring path = wide(file);
  const int access = hold.keeps_bytes ? _O_RDWR : _O_WRONLY;
  const int fd = _wsopen(path.c_str(), access | _O_CREAT | _O_BINARY,
                         hold.whole ? _SH_DENYWR : _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    const SystemError reason = errno;
    return {-1, reason, _doserrno == ERROR_SHARING_VIOLATION ? holder_of(path) : HeldBy::kNobody};
  }
  const HANDLE opened = HANDLE(_get_osfhandle(fd));
  if (GetFileType(opened) != FILE_TYPE_DISK) return {fd};
  // Held as well by a lock, which a writer on the other side of Wine sees.
  // A lock refused is a writer's, unless a reader's lock alone is there.
  if (hold.whole && !lock_writer_byte(opened) && GetLastError() == ERROR_LOCK_VIOLATION)
    return give_up(fd, EAGAIN, writer_holds_byte(opened) ? HeldBy::kWriter : HeldBy::kOther);
  // In place, the writers' byte is shared, which keeps out a writer of the
  // whole file, and the run's own bytes are its alone.
  if (!hold.whole && !lock_reader_byte(opened) && GetLastError() == ERROR_LOCK_VIOLATION)
    return give_up(fd, EAGAIN, HeldBy::kWriter);
  if (!hold.whole && hold.bytes > 0) {
    OVERLAPPED at = {};
    at.Offset = DWORD(hold.offset);
    at.OffsetHigh = DWORD(hold.offset >> 32);
    if (!LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    DWORD(hold.bytes), DWORD(hold.bytes >> 32), &at))
      return give_up(fd, EAGAIN, HeldBy::kWriter);
  }
  // Only a file with something in it is truncated: a new one need not pay
  // for what a truncation costs the file system.
  if (!hold.keeps_bytes && _filelengthi64(fd) > 0 && _chsize(fd, 0) != 0) return give_up(fd, errno);
  return {fd};
}

Opened open_read_held(const char* file) {
  // Other writers are denied for as long as the file is open.
  const HANDLE handle = CreateFileW(wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool by_writer =
        error == ERROR_SHARING_VIOLATION && holder_of(wide(file)) == HeldBy::kWriter;
    return {-1, errno_of(error), by_writer ? HeldBy::kWriter : HeldBy::kNobody};
  }
  // A writer of the other platform's build holds its lock instead, which a
  // reader's shared lock on the same byte keeps out for as long as it reads.
  if (GetFileType(handle) == FILE_TYPE_DISK && !lock_reader_byte(handle) &&
      GetLastError() == ERROR_LOCK_VIOLATION) {
    CloseHandle(handle);
    return {-1, EAGAIN, HeldBy::kWriter};
  }
  const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
  if (fd >= 0) return {fd};
  CloseHandle(handle);
  return {-1, EMFILE};
}

Transfer read_at(int file, std::int64_t offset, char* bytes, std::size_t count) {
  // A read with an offset of its own; on a handle opened for synchronous
  // reads it waits, as read_some does.
  OVERLAPPED at{};
  at.Offset = DWORD(std::uint64_t(offset));
  at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
  DWORD read_now = 0;
  const DWORD asked = DWORD(count < 0x40000000 ? count : 0x40000000);
  if (!ReadFile(HANDLE(_get_osfhandle(file)), bytes, asked, &read_now, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return {0};
    return {0, errno_of(GetLastError())};
  }
  return {read_now};
}

Transfer read_some(int file, char* bytes, std::size_t count) {
  DWORD read_now = 0;
  const DWORD asked = DWORD(count < 0x40000000 ? count : 0x40000000);
  if (!ReadFile(HANDLE(_get_osfhandle(file)), bytes, asked, &read_now, nullptr)) {
    // The writer of a pipe has closed it: the end of the file.
    if (GetLastError() == ERROR_BROKEN_PIPE) return {0};
    return {0, errno_of(GetLastError())};
  }
  return {read_now};
}

std::int64_t file_offset(int file) {
  const HANDLE handle = HANDLE(_get_osfhandle(file));
  LARGE_INTEGER now = {};
  if (GetFileType(handle) != FILE_TYPE_DISK || !SetFilePointerEx(handle, now, &now, FILE_CURRENT))
    return -1;
  return now.QuadPart;
}

SystemError seek_file(int file, std::int64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (SetFilePointerEx(HANDLE(_get_osfhandle(file)), at, nullptr, FILE_BEGIN)) return 0;
  return errno_of(GetLastError());
}

namespace {

bool same_file_information(const BY_HANDLE_FILE_INFORMATION& first,
                           const BY_HANDLE_FILE_INFORMATION& second) {
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

bool same_file(int file, int other) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(HANDLE(_get_osfhandle(file)), &first) &&
         GetFileInformationByHandle(HANDLE(_get_osfhandle(other)), &second) &&
         same_file_information(first, second);
}

bool same_file(int file, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION open_info, named_info;
  if (!GetFileInformationByHandle(HANDLE(_get_osfhandle(file)), &open_info)) return false;
  const HANDLE named =
      CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool got = GetFileInformationByHandle(named, &named_info);
  CloseHandle(named);
  return got && same_file_information(open_info, named_info);
}

Place placement_of(const std::string& path) {
  if (is_device_name(wide(path))) return {Placement::kWrittenInto};
  const HANDLE existing =
      CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {Placement::kWrittenBeside, path};
    return {Placement::kRefused, {}, errno_of(error)};
  }
  const DWORD type = GetFileType(existing);
  BY_HANDLE_FILE_INFORMATION info;
  const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(existing, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(existing);
  if (folder) return {Placement::kRefused, {}, EISDIR};
  if (type == FILE_TYPE_DISK) return {Placement::kWrittenBeside, path};
  return {Placement::kWrittenInto};
}

namespace {

// The descriptor of the runtime's own for a handle opened for writing.
Opened runtime_descriptor(HANDLE handle) {
  const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
  if (fd >= 0) return {fd};
  CloseHandle(handle);
  return {-1, EMFILE};
}

}  // namespace

Opened open_stream(const std::string& path) {
  const HANDLE handle =
      CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A device's own name: the device is not there to be written.
  if (handle == INVALID_HANDLE_VALUE)
    return {-1, is_device_name(wide(path)) ? ENODEV : errno_of(GetLastError())};
  return runtime_descriptor(handle);
}

SystemError create_if_absent(const char* file) {
  const int fd = _wsopen(wide(file).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  return close_file(fd);
}

// WriteFile itself: the runtime's _write takes a short write for a failure,
// with a stale errno, and says nothing of the bytes that went. On a handle
// opened for synchronous writes each write waits.
namespace {

Transfer write_file(int file, const char* bytes, std::size_t count, const std::uint64_t* offset) {
  OVERLAPPED at{};
  if (offset) {
    at.Offset = DWORD(*offset);
    at.OffsetHigh = DWORD(*offset >> 32);
  }
  DWORD written = 0;
  const DWORD now = DWORD(count < 0x40000000 ? count : 0x40000000);
  if (!WriteFile(HANDLE(_get_osfhandle(file)), bytes, now, &written, offset ? &at : nullptr))
    return {0, errno_of(GetLastError())};
  return {written};
}

}  // namespace

Transfer write_some(int file, const char* bytes, std::size_t count) {
  return write_file(file, bytes, count, nullptr);
}

Transfer write_some_at(int file, std::uint64_t offset, const char* bytes, std::size_t count) {
  return write_file(file, bytes, count, &offset);
}

// A short write is progress, and only a write that takes nothing fails.
SystemError write_all(int file, const char* bytes, std::size_t count) {
  while (count > 0) {
    const Transfer written = write_some(file, bytes, count);
    if (written.error != 0) return written.error;
    if (written.bytes == 0) return ENOSPC;
    bytes += written.bytes;
    count -= written.bytes;
  }
  return 0;
}

int open_never_waiting(int) { return -1; }

StreamWrites::~StreamWrites() = default;

void StreamWrites::open(int file) {
  file_ = file;
  capped_ = !is_regular_file(file);
}

// A pipe's WriteFile waits until its reader has taken every byte of it, and
// nothing can stop it: a write takes few.
Transfer StreamWrites::write_some(const char* bytes, std::size_t count, int) {
  return ::write_some(file_, bytes, capped_ ? std::min(count, kMostWaitingBytes) : count);
}

void StreamWrites::wake() {}

void widen_pipe(int) {}

// The room is found as the file is written; an end by a console event, on a
// thread of its own, could not cut the file between two writes in order.
bool reserve_room(int, std::uint64_t, std::uint64_t) { return false; }

bool writes_at_offsets_pay() { return false; }

bool takes_writes_at_once(const std::string&) { return false; }

bool is_terminal(int file) {
  DWORD mode;
  return GetConsoleMode(HANDLE(_get_osfhandle(file)), &mode) != 0;
}

bool is_regular_file(int file) {
  return GetFileType(HANDLE(_get_osfhandle(file))) == FILE_TYPE_DISK;
}

SystemError cut_file(int file, std::uint64_t bytes) {
  const HANDLE handle = HANDLE(_get_osfhandle(file));
  LARGE_INTEGER size, end;
  end.QuadPart = LONGLONG(bytes);
  if (!GetFileSizeEx(handle, &size)) return errno_of(GetLastError());
  if (std::uint64_t(size.QuadPart) <= bytes) return 0;
  if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
    return errno_of(GetLastError());
  return 0;
}

Length file_length(int file) {
  const long long bytes = _filelengthi64(file);
  if (bytes < 0) return {0, errno};
  return {std::uint64_t(bytes)};
}

SystemError lengthen_file(int file, std::uint64_t bytes) {
  const Length length = file_length(file);
  if (length.error != 0 || length.bytes >= bytes) return length.error;
  return _chsize_s(file, static_cast<long long>(bytes));
}

SystemError close_file(int file) { return _close(file) == 0 ? 0 : errno; }

Opened create_beside(const std::string& path, std::string& made) {
  // A name of this process's own, tried with a count until one is free. It
  // may be deleted while open, so that a program ended by Ctrl-C leaves none.
  const std::wstring target = wide(path);
  const std::size_t name_start = target.find_last_of(L"\\/") + 1;  // 0 when there is no folder
  for (unsigned tries = 0; tries < 100; ++tries) {
    const std::wstring mark =
        L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(tries);
    // A name that would pass the longest a name can be is cut to make room
    // for the mark, never within a character.
    std::wstring name = target;
    const std::size_t length = target.size() - name_start + mark.size();
    if (length > kLongestName && target.size() - name_start > length - kLongestName) {
      name.resize(target.size() - (length - kLongestName));
      if (!name.empty() && IS_HIGH_SURROGATE(name.back())) name.pop_back();
    }
    name += mark;
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return {-1, errno_of(GetLastError())};
    }
    const Opened own_file = runtime_descriptor(file);
    if (own_file.file >= 0) made = utf8(name);
    return own_file;
  }
  return {-1, EEXIST};
}

SystemError replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return errno_of(GetLastError());
}

SystemError remove_file(const std::string& path) {
  return _wunlink(wide(path).c_str()) == 0 ? 0 : errno;
}
