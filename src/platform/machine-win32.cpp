#include <windows.h>

#include <bitset>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "machine.h"
#include "text-win32.h"

unsigned usable_cores() {
  DWORD_PTR allowed = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system) && allowed != 0)
    return unsigned(std::bitset<sizeof allowed * 8>(allowed).count());
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

namespace {

DWORD WINAPI run_worker(void* started) {
  WorkerThreads::run(started);
  return 0;
}

}  // namespace

int WorkerThreads::start(int count, const std::function<void(int)>& work) {
  threads_.reserve(threads_.size() + std::size_t(count));
  int started = 0;
  for (int i = 0; i < count; ++i) {
    auto thread = std::make_unique<Started>(Started{work, i, 0});
    // No more threads to be had: the caller does with those it has.
    const HANDLE made = CreateThread(nullptr, 0, run_worker, thread.get(), 0, nullptr);
    if (!made) break;
    thread->thread = std::uintptr_t(made);
    threads_.push_back(std::move(thread));
    ++started;
  }
  return started;
}

void WorkerThreads::run(void* started) {
  Started& thread = *static_cast<Started*>(started);
  thread.work(thread.index);
}

void WorkerThreads::join() {
  for (const std::unique_ptr<Started>& thread : threads_) {
    WaitForSingleObject(HANDLE(thread->thread), INFINITE);
    CloseHandle(HANDLE(thread->thread));
  }
  threads_.clear();
}

// Large pages on Windows take a privilege that programs do not have.
BlockMemory block_memory(std::size_t bytes) {
  if (void* block = std::malloc(bytes)) return BlockMemory(static_cast<char*>(block));
  throw std::bad_alloc();
}

std::vector<std::string> command_line(int argc, char** argv) {
  // shell32 splits the wide line, and is loaded only where there is one to
  // split: under Wine, loading it, with all it pulls in, took a good part
  // of the start of every run.
  if (argc <= 1) return std::vector<std::string>(argv, argv + argc);
  using SplitLine = wchar_t**(WINAPI*)(const wchar_t*, int*);
  const HMODULE shell32 = LoadLibraryW(L"shell32.dll");
  const auto split = shell32 ? reinterpret_cast<SplitLine>(reinterpret_cast<void*>(
                                   GetProcAddress(shell32, "CommandLineToArgvW")))
                             : nullptr;
  int count = 0;
  wchar_t** wide_arguments = split ? split(GetCommandLineW(), &count) : nullptr;
  if (!wide_arguments) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(wide_arguments[i]));
  LocalFree(wide_arguments);
  return arguments;
}
