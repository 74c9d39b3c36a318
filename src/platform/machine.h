// What the machine offers the run, kept apart for each platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The processors this process may run on: those of its affinity (as taskset
// or start /affinity sets it), which may be fewer than the machine has. At
// least 1.
unsigned usable_cores();

// The worker threads of the ordered pipeline, and the one that checks the
// copy of rand() beside them. Like every thread of the program they take no
// signal: each inherits the mask that blocks the ends and stops from the
// first line of main (end_signals.h), and no handler ever runs in the middle
// of their work.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads() { join(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts `count` threads, thread i running work(i), until the system
  // gives no more: the number started. A thread refused is a value, not an
  // exception, which a process short of memory may have no room to throw.
  // Throws std::bad_alloc where there is no memory to keep them.
  int start(int count, const std::function<void(int)>& work) {
    threads_.reserve(threads_.size() + std::size_t(count));
    for (int i = 0; i < count; ++i) {
      auto thread = std::make_unique<Started>(Started{work, i, 0});
      // No more threads to be had: the caller does with those it has.
      if (!start_one(*thread)) return i;
      threads_.push_back(std::move(thread));
    }
    return count;
  }
  // Waits for every thread started to end.
  void join() {
    for (const std::unique_ptr<Started>& thread : threads_) join_one(thread->thread);
    threads_.clear();
  }

  // What the system's thread runs, given the Started it was made for.
  static void run(void* started);

 private:
  struct Started {
    std::function<void(int)> work;
    int index;
    std::uintptr_t thread;  // the system's own
  };

  // The system's own calls, in the platform's file: a thread that runs
  // run(&started), false where none can be had; the wait for its end.
  static bool start_one(Started& started);
  static void join_one(std::uintptr_t thread);

  std::vector<std::unique_ptr<Started>> threads_;
};

inline void WorkerThreads::run(void* started) {
  Started& thread = *static_cast<Started*>(started);
  thread.work(thread.index);
}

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
