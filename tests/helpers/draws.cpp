// Prints the first COUNT values of std::rand() % 3 as digits, from an
// unseeded generator, or after srand(SEED) where a seed is given: the draws
// that cellgrid makes on the same platform.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (argc > 2) std::srand(unsigned(std::strtoul(argv[2], nullptr, 10)));
  for (long i = 0; i < count; ++i) std::putchar('0' + std::rand() % 3);
  std::putchar('\n');
  return std::fflush(stdout) == 0 ? 0 : 1;
}
