/*
 * Routes the unaligned, throwing operator new and its deletes through malloc and free, tallying
 * calls of new while a flag is set.
 */
#include "allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
  if (counting) ++allocations;
  // malloc(0) may return null, which would pass for failure here, so size 0 asks for 1 byte.
  if (void* memory = std::malloc(size > 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

void count_allocations(bool on) {
  // Switching off keeps the total for reading afterwards.
  if (on) allocations = 0;
  counting = on;
}

long allocations_counted() { return allocations; }
