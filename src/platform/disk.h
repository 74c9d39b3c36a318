// What the disk offers the grid file, kept apart for each platform. Every
// call that can fail gives its failure as a value, the system's reason as
// errno numbers it, 0 for none, as ninja's DiskInterface gives its status.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The system's reason for a failure, an errno value; 0 for none.
using SystemError = int;

struct Room {
  // Bytes a new `file` could take where it really lands (through symbolic
  // links): that file system's free space, plus the blocks that truncating the
  // file now there gives back (none for a sparse file's holes). Unknown when
  // the system cannot tell, or when the file is not a regular file (a FIFO or
  // a device takes no room).
  std::optional<std::uint64_t> free;
  // The largest regular file this process may write, where a limit is set.
  std::optional<std::uint64_t> size_limit;
  // The regular file there now: its length, and the room its blocks take,
  // which `free` counts; none where there is none.
  std::uint64_t file_bytes = 0;
  std::uint64_t file_blocks = 0;
};

Room room_for_replacing(const char* file);

// The bytes from `offset` for `bytes` in the regular file at path that
// already have their room on the disk, which writing them takes no more of:
// all but its holes, on Linux told apart by SEEK_HOLE; on Windows those
// within the room it has, counted from its start. None where there is no
// such file.
std::uint64_t room_taken_within(const char* file, std::uint64_t offset, std::uint64_t bytes);

// The standard streams, as both C runtimes number them.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// True when the open file is a terminal, or a Windows console.
bool is_terminal(int file);

// The C and C++ runtimes, which read and write the standard streams, leave
// their failures in errno: the reason of one from the moment this is made
// until reason() is asked, 0 where none was given.
class RuntimeFailure {
 public:
  RuntimeFailure() { errno = 0; }
  SystemError reason() const { return errno; }
};

// Who else has the file, where open_held could not have it for that reason:
// a writer that holds it as open_held does (another run, or another build of
// cellgrid), or another program that has it open and keeps writers out.
enum class HeldBy { kNobody, kWriter, kOther };

// A file opened: the system's descriptor of it, or -1 with the reason, and
// who has the file where that is why.
struct Opened {
  int file = -1;
  SystemError error = 0;
  HeldBy held_by = HeldBy::kNobody;
};

// What open_held keeps of a regular file, and what it holds: emptied, and
// held whole (a grid written anew); kept, to be read back and written, and
// held whole (a grid gone on with); or kept, with only the `bytes` from
// `offset` held (rows written in their place in a file that other runs
// write their own rows of at once; nothing of it where bytes is 0).
struct Hold {
  bool keeps_bytes = false;
  bool whole = true;
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};

// Opens file for writing, created if absent, and holds it against other
// writers until it is closed, also against those of the other platform's
// build running on the same files (a .exe under Wine); only once it is held
// is it emptied, where it is to be. A file held in part keeps out a writer
// of those bytes and any writer of it whole, never one of other bytes. A
// device or a FIFO is neither held nor emptied.
Opened open_held(const char* file, const Hold& hold = {});

// Opens file for reading and holds it against writers until it is closed, as
// open_held holds a file against other writers: a regular file alone;
// held_by is kWriter when a writer has the file now.
Opened open_read_held(const char* file);

// The bytes a read or a write moved, and its failure. A signal that comes
// first gives EINTR, and is no failure of the file.
struct Transfer {
  std::size_t bytes = 0;
  SystemError error = 0;
};

// Reads up to count bytes into bytes: none at the end of the file.
Transfer read_some(int file, char* bytes, std::size_t count);

// The same from `offset` bytes into a file that can seek, leaving where the
// next read starts as it is; many threads may read one file so at once.
Transfer read_at(int file, std::int64_t offset, char* bytes, std::size_t count);

// Where the next read of the file starts, or -1 where the file cannot seek
// (a pipe, a FIFO, a device); and a move there.
std::int64_t file_offset(int file);
SystemError seek_file(int file, std::int64_t offset);

// True when the open file and path are the same file: one device and inode,
// or on Windows one volume and file ID, whatever names and links lead there.
bool same_file(int file, const std::string& path);
// The same for two open files.
bool same_file(int file, int other);

// How a file that is to be written whole is put where path names.
enum class Placement {
  kWrittenBeside,  // a regular file or none: written beside, then put in its place
  kWrittenInto,    // a FIFO, a device or a terminal: written into as it stands
  kRefused,        // neither (a folder), or path cannot be looked up: error says why
};
// The placement for a path, and for kWrittenBeside the path of the file to
// replace: the end of path's chain of symbolic links, which may not exist
// yet.
struct Place {
  Placement placement = Placement::kRefused;
  std::string final_path = {};
  SystemError error = 0;
};
Place placement_of(const std::string& path);

// Opens the FIFO, device or terminal at path for writing, as it stands.
Opened open_stream(const std::string& path);

// Creates file, empty, where nothing is there yet; whatever is there is left
// as it is, held or not.
SystemError create_if_absent(const char* file);

// One write of up to count bytes where the file is, or at `offset` into a
// regular file.
Transfer write_some(int file, const char* bytes, std::size_t count);
Transfer write_some_at(int file, std::uint64_t offset, const char* bytes, std::size_t count);

// Writes all count bytes to the open file. A short write is progress, not a
// failure: the rest goes in the next write, and only a write that takes
// nothing fails.
SystemError write_all(int file, const char* bytes, std::size_t count);

// The open file as a description of its own that never waits (O_NONBLOCK,
// which nobody else shares), opened anew, above the standard streams; -1
// where the system gives none (a socket; Windows).
int open_never_waiting(int file);

// Writes into a stream (a pipe, a FIFO, a terminal or a device) in order,
// which another thread can stop at once while a write waits for room, with
// the bytes that went known to the byte: on POSIX through a description of
// the stream of its own that never waits, opened anew, and a waker. Where
// the system gives none (a socket; Windows), each write waits as a plain one
// would, and takes at most kMostWaitingBytes, so that an end that cannot
// stop one knows all but those.
constexpr std::size_t kMostWaitingBytes = std::size_t(1) << 16;
class StreamWrites {
 public:
  StreamWrites() = default;
  ~StreamWrites();
  StreamWrites(const StreamWrites&) = delete;
  StreamWrites& operator=(const StreamWrites&) = delete;

  // Readies writes into the open stream.
  void open(int file);
  // Writes some of the count bytes: as many as the stream takes, waiting for
  // room until some go. A wait ends early, with no bytes and no failure, once
  // wake has been called, or where wait_ms is 0 or more, once that many
  // milliseconds have passed (then heedless of wake).
  Transfer write_some(const char* bytes, std::size_t count, int wait_ms = -1);
  // From any thread: a write that waits, or that waits from now on, returns.
  void wake();

 private:
  int file_ = -1;
  bool capped_ = false;  // a stream without a description of its own
  int own_ = -1;         // the description of its own, or -1
  int wake_read_ = -1;
  int wake_write_ = -1;
};

// Where the open file is a pipe or a FIFO, gives it a buffer of 1 MiB where
// the system allows, so that its reader takes large reads, which cost it
// far less than the default 64 KiB (row "Switching, -o - into a pipe read by
// cat").
void widen_pipe(int file);

// Takes the disk's room for the `bytes` from `from` on that a regular file
// is to be written with, its length left as it is, so that its writes need
// not find room as they go, which on Linux cost each write more than its
// bytes (the rows "against the reserved floor"). True when the room was taken: cutting the
// file gives back what lies past its new end. Where the system cannot,
// nothing is taken, which is no failure: the writes find the room, or fail,
// as they would have.
bool reserve_room(int file, std::uint64_t bytes, std::uint64_t from = 0);

// True where several threads writing their own blocks of a regular file at
// their offsets beat one thread writing them in order: on Linux, with the
// file's room taken first (row "Switching, default workers, taskset -c 0,1");
// not under Wine, and real Windows was not measured.
bool writes_at_offsets_pay();

// True when path (standard output for "-") is a device that takes what is
// written to it at once, as /dev/null does. False on Windows, where that
// was not measured.
bool takes_writes_at_once(const std::string& path);

// True when the open file is a regular file: one that takes writes at
// offsets and can be cut.
bool is_regular_file(int file);

// The length of the open regular file, or its failure.
struct Length {
  std::uint64_t bytes = 0;
  SystemError error = 0;
};
Length file_length(int file);

// Lengthens the open regular file to `bytes` where it is shorter, with a
// hole that takes no room; a longer file is left as it is, so that runs
// that lengthen one file at once to the same length lose nothing.
SystemError lengthen_file(int file, std::uint64_t bytes);

// Cuts the open regular file to its first `bytes` bytes where it is longer,
// and gives back the room reserve_room took past them; a shorter file is left
// as it is.
SystemError cut_file(int file, std::uint64_t bytes);

SystemError close_file(int file);

// Creates a new file of its own beside `path`, in the same folder, for a file
// that is to take path's place once it is whole: with the mode (and, where
// the user may, the owner) of the file there now, and a name no longer than
// path's own where a longer one would not fit. Sets `made` to its name.
Opened create_beside(const std::string& path, std::string& made);

// Puts the file `from` in the place of `to` in one step.
SystemError replace_file(const std::string& from, const std::string& to);

SystemError remove_file(const std::string& path);
