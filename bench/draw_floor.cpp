// The floor of switching mode: the n × n draws the grid needs, and nothing else.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long long n = argc > 1 ? std::atoll(argv[1]) : 0;
  unsigned sum = 0;
  for (long long i = 0; i < n * n; ++i) sum += unsigned(std::rand() % 3);
  return sum == 1 ? 1 : 0;  // keeps the draws from being optimised away
}
