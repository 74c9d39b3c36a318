// What the machine offers the run, kept apart for each platform.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The processors this process may run on: those of its affinity (as taskset
// or start /affinity sets it), which may be fewer than the machine has. At
// least 1.
unsigned usable_cores();

// The worker threads of the ordered pipeline, and the one that checks the
// copy of rand() beside them: the only threads the program makes. They take
// no signals from their first instruction, so that no handler ever runs in
// the middle of their work, and the thread that starts them takes every
// signal instead: it holds its signals while it starts them, and they
// inherit that. On Windows, whose console events come on a thread of their
// own, they are plain threads.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads() { join(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts `count` threads, thread i running work(i), until the system
  // gives no more: the number started.
  int start(int count, const std::function<void(int)>& work);
  // Waits for every thread started to end.
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// Memory for a block that is laid out and handed to the disk again and again:
// where the system offers them, in huge pages, so that the copy into the file
// looks up one page where it would look up hundreds. Throws std::bad_alloc
// when there is none.
struct FreeBlock {
  void operator()(char* block) const { std::free(block); }
};
using BlockMemory = std::unique_ptr<char[], FreeBlock>;
BlockMemory block_memory(std::size_t bytes);

// The program's command line, each argument in UTF-8. On Windows it is read
// wide, as the system keeps it, so that names beyond the code page reach
// the program whole; elsewhere it is argv as given.
std::vector<std::string> command_line(int argc, char** argv);
