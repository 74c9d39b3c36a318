#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "machine.h"

unsigned usable_cores() {
#if defined(CPU_COUNT)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return unsigned(CPU_COUNT(&allowed));
#endif
  // No affinity to ask for: every processor the system has.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

bool WorkerThreads::start_one(Started& started) {
  pthread_t made;
  const auto run_it = [](void* on) -> void* {
    run(on);
    return nullptr;
  };
  if (pthread_create(&made, nullptr, run_it, &started) != 0) return false;
  started.thread = std::uintptr_t(made);
  return true;
}

void WorkerThreads::join_one(std::uintptr_t thread) { pthread_join(pthread_t(thread), nullptr); }

BlockMemory block_memory(std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // Huge pages of 2 MiB for those the block fills half of or more, which
  // the kernel gives where it can; a page it cannot give stays small, and
  // the block works all the same. The lines past a block of 2 MiB stay in
  // small pages, where a huge page would be touched for them alone. A block
  // of a small grid stays in small pages: the kernel clears a huge page
  // whole when it is first touched, which took a small run longer.
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  if (bytes < kHugePage / 2) {
    if (void* block = std::malloc(bytes)) return BlockMemory(static_cast<char*>(block));
    throw std::bad_alloc();
  }
  const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (void* block = std::aligned_alloc(kHugePage, whole)) {
    madvise(block, (bytes + kHugePage / 2) / kHugePage * kHugePage, MADV_HUGEPAGE);
    return BlockMemory(static_cast<char*>(block));
  }
  throw std::bad_alloc();
#else
  if (void* block = std::malloc(bytes)) return BlockMemory(static_cast<char*>(block));
  throw std::bad_alloc();
#endif
}

std::vector<std::string> command_line(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
