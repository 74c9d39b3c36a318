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

bool WorkerThreads::start_one(Started& started) {
  const HANDLE made = CreateThread(nullptr, 0, run_worker, &started, 0, nullptr);
  if (!made) return false;
  started.thread = std::uintptr_t(made);
  return true;
}

void WorkerThreads::join_one(std::uintptr_t thread) {
  WaitForSingleObject(HANDLE(thread), INFINITE);
  CloseHandle(HANDLE(thread));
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
