// Prints the first COUNT values of std::rand() % 3 from an unseeded generator,
// as digits: the draws that cellgrid makes on the same platform.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  for (long i = 0; i < count; ++i) std::putchar('0' + std::rand() % 3);
  std::putchar('\n');
  return std::fflush(stdout) == 0 ? 0 : 1;
}
