#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "disk.h"

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;

std::string folder_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path that opening `file` writes to: the end of its chain of symbolic
// links, which may not exist yet.
std::string final_target(const char* file) {
  std::string path = file;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) == sizeof target) break;
    const std::string next(target, size_t(length));
    path = next[0] == '/' ? next : folder_of(path) + "/" + next;
  }
  return path;
}

std::optional<std::uint64_t> free_bytes(const std::string& path) {
  struct statvfs disk;
  if (statvfs(path.c_str(), &disk) != 0) return std::nullopt;
  return std::uint64_t(disk.f_bavail) * disk.f_frsize;
}

}  // namespace

const char kLineEnd[] = "\n";

Room room_for_replacing(const char* file) {
  Room room;
  const std::string target = final_target(file);
  struct stat old;
  if (stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return room;
    room.free = free_bytes(target);
    // Another link keeps the old blocks in use.
    if (room.free && old.st_nlink == 1) *room.free += std::uint64_t(old.st_blocks) * 512;
  } else {
    room.free = free_bytes(folder_of(target));
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room.size_limit = std::uint64_t(limit.rlim_cur);
  return room;
}

std::FILE* open_held(const char* file, bool& held_elsewhere) {
  held_elsewhere = false;
  // Not truncated yet: the file may be another run's, still being written.
  const int fd = open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // A file system without locks still takes the grid, unheld.
  if (fcntl(fd, F_SETLK, &whole) != 0 && (errno == EACCES || errno == EAGAIN)) {
    close(fd);
    held_elsewhere = true;
    errno = EAGAIN;
    return nullptr;
  }
  // Only a file with something in it is truncated: on ext4 a truncation also
  // makes the close wait for the disk, which a new file need not pay.
  struct stat opened;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0 &&
      ftruncate(fd, 0) != 0) {
    const int reason = errno;
    close(fd);
    errno = reason;
    return nullptr;
  }
  // Otherwise the first write past the limit would end the program unreported.
  signal(SIGXFSZ, SIG_IGN);
  std::FILE* stream = fdopen(fd, "w");
  if (!stream) {
    const int reason = errno;
    close(fd);
    errno = reason;
  }
  return stream;
}
