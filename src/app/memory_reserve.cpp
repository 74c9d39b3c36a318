#include "memory_reserve.h"

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kReserveBytes = 64 * 1024;

// The new handler takes no argument: the reserve is where it finds it.
void* reserve = nullptr;

void give_back_reserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
}

}  // namespace

bool keep_memory_for_the_refusal() {
  reserve = std::malloc(kReserveBytes);
  if (!reserve) return false;
  std::set_new_handler(give_back_reserve);
  return true;
}
