#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "disk.h"

namespace fs = std::filesystem;

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;

// The path that opening `file` writes to: the end of its chain of symbolic
// links, which may not exist yet.
fs::path final_target(const char* file) {
  fs::path path = file;
  std::error_code error;
  for (int hops = 0; hops < kMostLinks && fs::is_symlink(fs::symlink_status(path, error)); ++hops) {
    const fs::path next = fs::read_symlink(path, error);
    if (error) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

// Unknown where the file system reports no size at all, as a ramfs does.
std::optional<std::uint64_t> free_bytes(const fs::path& path) {
  std::error_code error;
  const fs::space_info space = fs::space(path.empty() ? "." : path, error);
  if (error || space.capacity == 0) return std::nullopt;
  return std::uint64_t(space.available);
}

// Closes fd, which the caller gives up for `reason`.
Opened give_up(int fd, SystemError reason, HeldBy held_by = HeldBy::kNobody) {
  close(fd);
  return {-1, reason, held_by};
}

// What open(2) gave, never as a standard stream's descriptor, closed when
// the program started: what is written there must not land in the file.
Opened above_standard_streams(int fd) {
  if (fd < 0) return {-1, errno};
  if (fd > STDERR_FILENO) return {fd};
  const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (above < 0) return give_up(fd, errno);
  close(fd);
  return {above};
}

// A lock of `type` on the whole file: a writer's F_WRLCK, a reader's
// F_RDLCK, as every build of cellgrid takes them.
struct flock whole_file(short type) {
  struct flock whole = {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return whole;
}

// The byte that the Windows build's writers lock for themselves, and its
// readers share, far past any grid: Wine makes its lock a POSIX one.
constexpr off_t kWindowsWritersByte = off_t(1) << 62;

// False with errno EACCES or EAGAIN when another's lock is in the way; a file
// system without locks takes the file unheld.
bool lock(int fd, const struct flock& bytes) {
  return fcntl(fd, F_SETLK, &bytes) == 0 || (errno != EACCES && errno != EAGAIN);
}

bool lock_whole(int fd, short type) { return lock(fd, whole_file(type)); }

// Who holds the bytes that a lock of this kind was refused: a reader's lock
// is a reader's, any other a writer's.
HeldBy holder_of(int fd, struct flock bytes) {
  return fcntl(fd, F_GETLK, &bytes) == 0 && bytes.l_type == F_RDLCK ? HeldBy::kOther
                                                                    : HeldBy::kWriter;
}

// Holds the bytes a run writes in place for itself, and shares with every
// other such run the byte that any writer of the whole file, of either
// build, holds for itself.
bool lock_in_place(int fd, const Hold& hold, HeldBy& held_by) {
  struct flock shared = whole_file(F_RDLCK);
  shared.l_start = kWindowsWritersByte;
  shared.l_len = 1;
  if (!lock(fd, shared)) {
    held_by = HeldBy::kWriter;
    return false;
  }
  if (hold.bytes == 0) return true;
  struct flock own = whole_file(F_WRLCK);
  own.l_start = off_t(hold.offset);
  own.l_len = off_t(hold.bytes);
  if (lock(fd, own)) return true;
  held_by = holder_of(fd, own);
  return false;
}

}  // namespace

Room room_for_replacing(const char* file) {
  Room room;
  // The kernel follows the links, magic ones such as /dev/stdout too.
  struct stat old;
  if (stat(file, &old) == 0) {
    if (!S_ISREG(old.st_mode)) return room;
    room.free = free_bytes(file);
    room.file_bytes = std::uint64_t(old.st_size);
    room.file_blocks = std::uint64_t(old.st_blocks) * 512;
    // The file is emptied in place: its blocks come back whatever its links.
    if (room.free) *room.free += room.file_blocks;
  } else {
    room.free = free_bytes(final_target(file).parent_path());
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room.size_limit = std::uint64_t(limit.rlim_cur);
  return room;
}

std::uint64_t room_taken_within(const char* file, std::uint64_t offset, std::uint64_t bytes) {
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint64_t taken = 0;
  const off_t end = off_t(offset + bytes);
  for (off_t at = off_t(offset); at < end;) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0 || data >= end) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = end;
    taken += std::uint64_t(std::min(hole, end) - data);
    at = hole;
  }
  close(fd);
  return taken;
}

Opened open_held(const char* file, const Hold& hold) {
  // Not truncated yet: the file may be another run's, still being written.
  const int access = hold.keeps_bytes ? O_RDWR : O_WRONLY;
  const Opened opened_file = above_standard_streams(open(file, access | O_CREAT | O_CLOEXEC, 0666));
  const int fd = opened_file.file;
  if (fd < 0) return opened_file;
  // Only a regular file is held: a device or a FIFO is everybody's, and a
  // lock on /dev/null would keep out every other program writing there.
  struct stat opened;
  const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  if (!regular) return opened_file;
  HeldBy held_by = HeldBy::kNobody;
  if (!hold.whole && !lock_in_place(fd, hold, held_by)) return give_up(fd, EAGAIN, held_by);
  // A write lock is another writer's, of the file or of rows in place; a
  // read lock before the Windows writers' byte, a reader's.
  if (hold.whole && !lock_whole(fd, F_WRLCK)) {
    struct flock grid_bytes = whole_file(F_WRLCK);
    grid_bytes.l_len = kWindowsWritersByte;
    return give_up(fd, EAGAIN, holder_of(fd, grid_bytes));
  }
  // Only a file with something in it is truncated, its bytes or room taken
  // past its end by a run that never wrote them: on ext4 a truncation also
  // makes the close wait for the disk, which a new file need not pay.
  if (!hold.keeps_bytes && (opened.st_size > 0 || opened.st_blocks > 0) && ftruncate(fd, 0) != 0)
    return give_up(fd, errno);
  return opened_file;
}

Opened open_read_held(const char* file) {
  const Opened opened_file = above_standard_streams(open(file, O_RDONLY | O_CLOEXEC));
  const int fd = opened_file.file;
  if (fd < 0) return opened_file;
  struct stat opened;
  const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  // A read lock is refused only where a writer holds its lock.
  if (regular && !lock_whole(fd, F_RDLCK)) return give_up(fd, EAGAIN, HeldBy::kWriter);
  return opened_file;
}

Transfer read_some(int file, char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t read_now = read(file, bytes, count);
    if (read_now >= 0) return {std::size_t(read_now)};
    if (errno != EINTR) return {0, errno};
  }
}

Transfer read_at(int file, std::int64_t offset, char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t read_now = pread(file, bytes, count, off_t(offset));
    if (read_now >= 0) return {std::size_t(read_now)};
    if (errno != EINTR) return {0, errno};
  }
}

std::int64_t file_offset(int file) { return lseek(file, 0, SEEK_CUR); }

SystemError seek_file(int file, std::int64_t offset) {
  return lseek(file, off_t(offset), SEEK_SET) >= 0 ? 0 : errno;
}

bool same_file(int file, const std::string& path) {
  struct stat open_file, named;
  return fstat(file, &open_file) == 0 && stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool same_file(int file, int other) {
  struct stat first, second;
  return fstat(file, &first) == 0 && fstat(other, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

Place placement_of(const std::string& path) {
  struct stat target;
  if (stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return {Placement::kRefused, {}, EISDIR};
    if (!S_ISREG(target.st_mode)) return {Placement::kWrittenInto};
  } else if (errno != ENOENT) {
    return {Placement::kRefused, {}, errno};
  } else if (!path.empty() && path.back() == '/') {
    // A name that only a folder can have, and none is there.
    return {Placement::kRefused, {}, EISDIR};
  }
  return {Placement::kWrittenBeside, final_target(path.c_str()).string()};
}

Opened open_stream(const std::string& path) {
  return above_standard_streams(open(path.c_str(), O_WRONLY | O_CLOEXEC));
}

SystemError create_if_absent(const char* file) {
  // O_EXCL: not even through a link to nothing.
  const int fd = open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  return close_file(fd);
}

Transfer write_some(int file, const char* bytes, std::size_t count) {
  const ssize_t written = write(file, bytes, count);
  if (written < 0) return {0, errno};
  return {std::size_t(written)};
}

Transfer write_some_at(int file, std::uint64_t offset, const char* bytes, std::size_t count) {
  const ssize_t written = pwrite(file, bytes, count, off_t(offset));
  if (written < 0) return {0, errno};
  return {std::size_t(written)};
}

SystemError write_all(int file, const char* bytes, std::size_t count) {
  while (count > 0) {
    const Transfer written = write_some(file, bytes, count);
    if (written.error == EINTR) continue;
    if (written.error != 0) return written.error;
    if (written.bytes == 0) return ENOSPC;
    bytes += written.bytes;
    count -= written.bytes;
  }
  return 0;
}

StreamWrites::~StreamWrites() {
  for (const int fd : {own_, wake_read_, wake_write_})
    if (fd >= 0) close(fd);
}

// Through /proc, which opens the file again.
int open_never_waiting(int file) {
  const std::string again = "/proc/self/fd/" + std::to_string(file);
  return above_standard_streams(::open(again.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
      .file;
}

// A pipe, a FIFO, a terminal or a device, through a description of its own.
// Never a regular file, which a new description would write from its start,
// nor a socket, which cannot be opened so.
void StreamWrites::open(int file) {
  file_ = file;
  struct stat status;
  if (fstat(file, &status) != 0 || S_ISREG(status.st_mode)) return;
  capped_ = true;
  int wake[2];
  if (!(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) ||
      pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  own_ = open_never_waiting(file);
  if (own_ < 0) {
    close(wake[0]);
    close(wake[1]);
    return;
  }
  capped_ = false;
  wake_read_ = wake[0];
  wake_write_ = wake[1];
}

Transfer StreamWrites::write_some(const char* bytes, std::size_t count, int wait_ms) {
  if (own_ < 0)
    return ::write_some(file_, bytes, capped_ ? std::min(count, kMostWaitingBytes) : count);
  for (;;) {
    const Transfer written = ::write_some(own_, bytes, count);
    if (written.error != EAGAIN) return written;
    struct pollfd waits[2] = {{own_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
    const int ready = poll(waits, wait_ms < 0 ? 2 : 1, wait_ms);
    if (ready == 0 || (waits[1].revents & POLLIN)) return {};
  }
}

void StreamWrites::wake() {
  if (wake_write_ < 0) return;
  // One byte is enough, and stays: every wait from now on returns at once.
  [[maybe_unused]] const ssize_t woken = write(wake_write_, "", 1);
}

void widen_pipe(int file) {
#if defined(F_SETPIPE_SZ)
  // As much as an unprivileged process may ask for; a smaller pipe stays.
  fcntl(file, F_SETPIPE_SZ, 1 << 20);
#else
  (void)file;
#endif
}

bool reserve_room(int file, std::uint64_t bytes, std::uint64_t from) {
#if defined(FALLOC_FL_KEEP_SIZE)
  // A new file of a few bytes took longer with its room taken first
  // (row "Switching, small grids, against the plain program"); from 1 MB on
  // that paid, more the larger the file.
  constexpr std::uint64_t kFewBytes = std::uint64_t(1) << 20;
  if (bytes < kFewBytes) return false;
  // Past the end: the file grows as it is written, as it would have.
  return fallocate(file, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(bytes)) == 0;
#else
  (void)file;
  (void)bytes;
  (void)from;
  return false;
#endif
}

bool writes_at_offsets_pay() { return true; }

bool is_terminal(int file) { return isatty(file) == 1; }

// Linux's memory devices (/dev/null, /dev/zero, /dev/full), told by their
// major number without opening them: a device opened to ask could be a
// modem.
bool takes_writes_at_once(const std::string& path) {
  constexpr unsigned kMemoryDevices = 1;
  struct stat status;
  const int asked = path == "-" ? fstat(STDOUT_FILENO, &status) : stat(path.c_str(), &status);
  return asked == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) == kMemoryDevices;
}

bool is_regular_file(int file) {
  struct stat status;
  return fstat(file, &status) == 0 && S_ISREG(status.st_mode);
}

SystemError cut_file(int file, std::uint64_t bytes) {
  struct stat status;
  if (fstat(file, &status) != 0) return errno;
  // At its length too: that gives back the room taken past its end.
  if (std::uint64_t(status.st_size) < bytes) return 0;
  return ftruncate(file, off_t(bytes)) == 0 ? 0 : errno;
}

Length file_length(int file) {
  struct stat status;
  if (fstat(file, &status) != 0) return {0, errno};
  return {std::uint64_t(status.st_size)};
}

SystemError lengthen_file(int file, std::uint64_t bytes) {
  const Length length = file_length(file);
  if (length.error != 0 || length.bytes >= bytes) return length.error;
  return ftruncate(file, off_t(bytes)) == 0 ? 0 : errno;
}

SystemError close_file(int file) { return close(file) == 0 ? 0 : errno; }

Opened create_beside(const std::string& path, std::string& made) {
  const fs::path target = path;
  const std::string name = target.filename().string();
  const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  // .NAME.XXXXXX, or where that is too long for the folder, a name as long as NAME.
  constexpr std::size_t kMark = sizeof ".XXXXXX" - 1;
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  std::string own = "." + name + ".XXXXXX";
  if (own.size() > std::size_t(longest > 0 ? longest : 255) && name.size() > kMark + 1)
    own = "." + name.substr(0, name.size() - kMark - 1) + ".XXXXXX";
  std::string pattern = (target.parent_path() / own).string();
  const Opened own_file = above_standard_streams(mkostemp(pattern.data(), O_CLOEXEC));
  const int fd = own_file.file;
  if (fd < 0) return own_file;
  made = std::move(pattern);
  struct stat old;
  if (stat(path.c_str(), &old) == 0) {
    // As an editor keeps them: the old file's owner where the user may give
    // it, and its mode.
    const bool owner_kept = fchown(fd, old.st_uid, old.st_gid) == 0;
    [[maybe_unused]] const bool group_kept = owner_kept || fchown(fd, uid_t(-1), old.st_gid) == 0;
    fchmod(fd, old.st_mode & 07777);
    return own_file;
  }
  // As a file created the usual way: what the umask leaves of rw for all.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return own_file;
}

SystemError replace_file(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

SystemError remove_file(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }
