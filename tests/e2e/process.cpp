/*
 * Starts a child program behind pipes or on a pseudo-terminal, feeds and drains its streams, reaps
 * it, and reads /proc to tell where it and its descendants stand. Both classes fork in their
 * constructor and end the child's setup in the same exec helper, while the parent goes on with the
 * descriptors and the pid it keeps. A wait status can be fetched once, so a flag marks the pid as
 * reaped and the destructors and later waits leave alone a number the system may have given out
 * again. When a run outlasts its deadline, the process tree is printed before the kill, while
 * /proc still shows it.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child and must not return into the driver's code. _exit skips the exit
// handlers and the stdio buffers copied from the driver, which would otherwise be flushed twice.
// The statuses follow the shell: 127 when the program cannot be started, 126 when the setup before
// it fails.
[[noreturn]] void exec_in(const std::vector<std::string>& argv, const std::string& cwd) {
  if (chdir(cwd.c_str()) != 0) _exit(126);
  // The driver ignores SIGPIPE for itself; the program starts as from a shell.
  signal(SIGPIPE, SIG_DFL);
  // The pointers borrow from argv's strings, which live until exec replaces the process; the null
  // pointer ends the array as execvp requires.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The two cases exclude each other, so one field keeps its default: exit status 3 gives exit_code
// 3 and term_signal 0, while a SIGKILL gives exit_code -1 and term_signal 9.
void record_status(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
}

// The first line of a file under /proc, or "?" where it cannot be read.
std::string proc_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return "?";
  return line;
}

// The numbers of read(2) and of the polls on this machine, which runs the
// program under test (or the emulator that runs it).
#if defined(__x86_64__)
constexpr char kReadSyscall[] = "0";
constexpr const char* kPollSyscalls[] = {"7", "271"};
#elif defined(__aarch64__)
constexpr char kReadSyscall[] = "63";
constexpr const char* kPollSyscalls[] = {"73"};
#else
constexpr char kReadSyscall[] = "";
constexpr const char* kPollSyscalls[] = {""};
#endif

// True when the thread at `at` (a folder under /proc) is in a read of its
// standard input, or in a poll whose first descriptor is that, read out of
// the thread's memory.
bool waits_on_standard_input(const std::string& at) {
  // The line holds the call's number in decimal, then its arguments in hex: "0 0x0 ..." on x86-64
  // is a read of descriptor 0. A thread that is not blocked shows "running", which matches no
  // number and ends in false.
  std::istringstream call(proc_line(at + "/syscall"));
  std::string number, first;
  call >> number >> first;
  if (number == kReadSyscall) return first == "0x0";
  if (std::find(std::begin(kPollSyscalls), std::end(kPollSyscalls), number) ==
      std::end(kPollSyscalls))
    return false;
  const int memory = open((at + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return false;
  struct pollfd polled = {-1, 0, 0};
  // The poll's first argument is the address of its pollfd array, and an offset in /proc's mem
  // file is an address in that process. Only the first entry is fetched; a short read counts as a
  // failure.
  const bool read_out = pread(memory, &polled, sizeof polled,
                              off_t(std::stoull(first, nullptr, 16))) == ssize_t(sizeof polled);
  close(memory);
  return read_out && polled.fd == 0 && (polled.events & POLLIN);
}

// The name of a system call by its number, for those a waiting program is
// found in; others by number.
std::string syscall_name(const std::string& line) {
  if (line == "running" || line == "?") return line;
  const std::string number = line.substr(0, line.find(' '));
#if defined(__x86_64__)
  // These numbers hold for x86-64 only; elsewhere the plain number is reported. The kernel writes
  // -1 for a thread that is blocked outside a system call.
  static const std::pair<const char*, const char*> kNames[] = {{"0", "read"},
                                                               {"1", "write"},
                                                               {"7", "poll"},
                                                               {"23", "select"},
                                                               {"35", "nanosleep"},
                                                               {"61", "wait4"},
                                                               {"72", "fcntl"},
                                                               {"202", "futex"},
                                                               {"230", "clock_nanosleep"},
                                                               {"232", "epoll_wait"},
                                                               {"270", "pselect6"},
                                                               {"271", "ppoll"},
                                                               {"281", "epoll_pwait"},
                                                               {"-1", "none (in user space)"}};
  for (const auto& [known, name] : kNames)
    if (number == known) return std::string(name) + " (" + number + ")";
#endif
  return "system call " + number;
}

// Prints one process with its threads, then its children one level deeper. The children are
// gathered from each thread, because /proc lists them under the thread that made them, and printed
// after the loop so that a process's threads stay together.
void describe(pid_t pid, int depth, std::ostringstream& out) {
  const std::string process = "/proc/" + std::to_string(pid);
  // The arguments are separated by NUL bytes, so "sh\0-c\0" is shown as "sh -c ".
  std::string command = proc_line(process + "/cmdline");
  for (char& c : command)
    if (c == '\0') c = ' ';
  out << std::string(size_t(depth) * 2, ' ') << "process " << pid << ": " << command << "\n";
  std::error_code error;
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
    const std::string at = task.path().string();
    // The state is the field after the name in parentheses.
    const std::string stat = proc_line(at + "/stat");
    // A name may itself hold spaces and parentheses, so the last one counts: in "12 (a) b) S 1"
    // the state S stands two places after it.
    const std::string::size_type name_end = stat.rfind(')');
    const char state =
        name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '?';
    out << std::string(size_t(depth) * 2 + 2, ' ') << "thread " << task.path().filename().string()
        << " (" << proc_line(at + "/comm") << "): state " << state << ", waits in "
        << proc_line(at + "/wchan") << ", " << syscall_name(proc_line(at + "/syscall")) << "\n";
    // A thread without children gives "?" here, which does not parse as a number, so the loop adds
    // nothing.
    std::istringstream listed(proc_line(at + "/children"));
    for (pid_t child; listed >> child;) children.push_back(child);
  }
  if (error) out << std::string(size_t(depth) * 2 + 2, ' ') << "gone: " << error.message() << "\n";
  for (pid_t child : children) describe(child, depth + 1, out);
}

}  // namespace

// Tests a process's own threads before going down to its children, and stops at the first match. A
// process that is already gone lists no threads and gives false. The answer is a snapshot and may
// be outdated on return.
bool reads_standard_input(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::error_code error;
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
    const std::string at = task.path().string();
    if (waits_on_standard_input(at)) return true;
    std::istringstream listed(proc_line(at + "/children"));
    for (pid_t child; listed >> child;) children.push_back(child);
  }
  for (pid_t child : children)
    if (reads_standard_input(child)) return true;
  return false;
}

std::string where_is(pid_t pid) {
  std::ostringstream out;
  describe(pid, 0, out);
  return out.str();
}

PipedRun::PipedRun(const std::vector<std::string>& argv, const std::string& cwd,
                   const RunOptions& options)
    : options_(options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // The program keeps only the copies dup2 makes, which lose the close-on-exec flag. Without the
  // flag it would hold the write end of its own input and never see it end, and so would any other
  // program started meanwhile.
  check(pipe2(in_pipe, O_CLOEXEC) == 0 && pipe2(out_pipe, O_CLOEXEC) == 0 &&
            pipe2(err_pipe, O_CLOEXEC) == 0,
        "pipe");
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    if (options.own_process_group) setpgid(0, 0);
    if (options.input_closed) {
      close(0);
    } else if (!options.in_path.empty()) {
      // Opened before exec_in changes folder, so a relative path counts from the driver's folder,
      // not from cwd. The same goes for out_path.
      const int in = open(options.in_path.c_str(), O_RDONLY);
      if (in < 0) _exit(126);
      dup2(in, 0);
    } else {
      dup2(in_pipe[0], 0);
    }
    if (options.out_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      // Without O_CREAT the file must exist already; if it does not, the run ends with status 126.
      const int out = open(options.out_path.c_str(), O_WRONLY | O_APPEND);
      if (out < 0) _exit(126);
      dup2(out, 1);
    }
    if (options.error_closed) {
      close(2);
    } else {
      dup2(err_pipe[1], 2);
    }
    if (options.file_size_limit) {
      const struct rlimit limit = {rlim_t(*options.file_size_limit),
                                   rlim_t(*options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // putenv stores the pointer itself, not a copy; the strings in options outlive the exec, which
    // copies them.
    for (const std::string& setting : options.environment)
      putenv(const_cast<char*>(setting.c_str()));
    if (options.memory_limit) {
      const struct rlimit limit = {rlim_t(*options.memory_limit), rlim_t(*options.memory_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    exec_in(argv, cwd);
  }
  // The parent must drop the child's ends: while it held a write end, collect() would see no end
  // of file, and while it held the read end, writing to an ended program would not give EPIPE.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  // The input is small enough for the pipe, so writing it all at once cannot
  // block. A program that has ended already reads none of it.
  if (!options.input.empty()) {
    const ssize_t written = write(in_, options.input.data(), options.input.size());
    // EPIPE arrives as an error instead of ending the driver because the driver ignores SIGPIPE.
    check(written == ssize_t(options.input.size()) || (written < 0 && errno == EPIPE), "write");
  }
  if (!options.keep_input_open) {
    close(in_);
    in_ = -1;
  }
}

PipedRun::~PipedRun() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

bool PipedRun::wait_until_stopped(std::chrono::milliseconds timeout) {
  if (reaped_) return true;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WUNTRACED reports stops as well as ends. A stop leaves the process to be waited for again;
    // an end reaps it, so its status is kept for collect().
    const pid_t changed = waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (changed == pid_ && WIFSTOPPED(status)) return true;
    if (changed == pid_) {
      reaped_ = true;
      status_ = status;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Drains both pipes in one poll loop, since a program blocked on a full error pipe would never
// finish its output. The loop ends when both pipes are closed, which also takes the end of any
// descendant that inherited them.
RunResult PipedRun::collect() {
  RunResult result;
  const Clock::time_point deadline = Clock::now() + options_.timeout;
  struct pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      std::fprintf(stderr,
                   "timed out after %lld ms waiting for the end of the run; where it was:\n%s",
                   static_cast<long long>(options_.timeout.count()), where_is(pid_).c_str());
      kill(pid_, SIGKILL);
      break;
    }
    if (poll(fds, 2, int(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, size_t(got));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor, so each entry keeps its index and its sink.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // A pipe still open after a timeout goes back to the member, for the destructor to close.
  out_ = fds[0].fd;
  err_ = fds[1].fd;
  // Input kept open is closed before the wait, so a program still reading it gets an end of file.
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  if (!reaped_) {
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  record_status(status_, result);
  return result;
}

RunResult run_piped(const std::vector<std::string>& argv, const std::string& cwd,
                    const RunOptions& options) {
  return PipedRun(argv, cwd, options).collect();
}

PtyRun::PtyRun(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& term, const std::vector<int>& ignored_signals) {
  check(openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0, "openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // Only a session leader can take a controlling terminal, so setsid must come before TIOCSCTTY.
    // With it, a typed interrupt character reaches the program as SIGINT.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    setenv("TERM", term.c_str(), 1);
    // Ignored signals stay ignored across exec. SIGPIPE is the exception, as exec_in sets it back
    // to its default.
    for (int signal_number : ignored_signals) signal(signal_number, SIG_IGN);
    exec_in(argv, cwd);
  }
}

PtyRun::~PtyRun() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
  close(slave_);
}

void PtyRun::type(const std::string& keys) {
  check(write(master_, keys.data(), keys.size()) == ssize_t(keys.size()), "write");
}

void PtyRun::read_available(int wait_ms) {
  struct pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, wait_ms) <= 0) return;
  char chunk[4096];
  const ssize_t got = read(master_, chunk, sizeof chunk);
  if (got > 0) screen_.append(chunk, size_t(got));
}

// Searches everything read since the start, so text already shown matches at once. On a timeout
// the program is left running.
bool PtyRun::read_until(const std::string& text, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (screen_.find(text) == std::string::npos) {
    if (Clock::now() >= deadline) {
      std::fprintf(stderr,
                   "timed out waiting for \"%s\" on the terminal; where the program was:\n%s",
                   text.c_str(), where_is(pid_).c_str());
      return false;
    }
    read_available(20);
  }
  return true;
}

void PtyRun::read_for(std::chrono::milliseconds time) {
  const Clock::time_point deadline = Clock::now() + time;
  while (Clock::now() < deadline) read_available(20);
}

// Also reaps the program when it finds it ended, keeping the status for wait().
bool PtyRun::running() {
  if (reaped_) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

RunResult PtyRun::wait(std::chrono::milliseconds timeout) {
  RunResult result;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      std::fprintf(stderr, "timed out waiting for the end of the run; where it was:\n%s",
                   where_is(pid_).c_str());
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      break;
    }
    // Reading goes on during the wait, because a program blocked on a full terminal buffer could
    // not end.
    read_available(20);
  }
  // The last output may still sit in the terminal after the end, and slave_, held open here, keeps
  // the master from reporting a hangup, so a fixed time is read instead.
  read_for(std::chrono::milliseconds(50));
  record_status(status_, result);
  result.out = screen_;
  return result;
}

std::size_t PtyRun::unread_input() const {
  // A terminal in canonical mode counts no line not yet ended.
  struct termios now;
  check(tcgetattr(slave_, &now) == 0, "tcgetattr");
  struct termios raw = now;
  raw.c_lflag &= ~tcflag_t(ICANON);
  check(tcsetattr(slave_, TCSANOW, &raw) == 0, "tcsetattr");
  int unread = 0;
  const bool counted = ioctl(slave_, FIONREAD, &unread) == 0;
  // The old settings return before the result is checked, so a failed count does not leave the
  // terminal out of canonical mode.
  tcsetattr(slave_, TCSANOW, &now);
  check(counted, "FIONREAD");
  return std::size_t(unread);
}

struct termios PtyRun::settings() const {
  struct termios now;
  check(tcgetattr(slave_, &now) == 0, "tcgetattr");
  return now;
}
