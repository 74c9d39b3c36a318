#include "glibc_jump.h"

namespace glibc_jump {

namespace {

using Poly = std::vector<std::uint32_t>;  // kWords coefficients, x^0 first
constexpr std::size_t kTerms = kWords;

// a * b mod x^31 - x^28 - 1, over the integers mod 2^32.
Poly multiply(const Poly& a, const Poly& b) {
  std::uint32_t product[2 * kTerms - 1] = {};
  for (std::size_t i = 0; i < kTerms; ++i)
    for (std::size_t j = 0; j < kTerms; ++j) product[i + j] += a[i] * b[j];
  // x^d = x^(d-3) + x^(d-31) for d >= 31, from the highest power down.
  for (int d = 2 * kWords - 2; d >= kWords; --d) {
    product[d - 3] += product[d];
    product[d - 31] += product[d];
  }
  return Poly(product, product + kWords);
}

Poly times_x(const Poly& a) {
  Poly shifted(kTerms);
  for (std::size_t i = kTerms - 1; i > 0; --i) shifted[i] = a[i - 1];
  shifted[0] = 0;
  shifted[28] += a[kWords - 1];
  shifted[0] += a[kWords - 1];
  return shifted;
}

}  // namespace

// Word t after `draws` draws is r[i + draws + t] for the state r[i..i+30],
// and its coefficients over r[i..i+30] are those of x^(draws + t).
std::vector<std::uint32_t> jump_matrix(std::uint64_t draws) {
  Poly power(kWords), base(kWords);
  power[0] = 1;
  base[1] = 1;
  for (std::uint64_t left = draws; left > 0; left >>= 1) {
    if (left & 1) power = multiply(power, base);
    if (left > 1) base = multiply(base, base);
  }
  std::vector<std::uint32_t> matrix;
  matrix.reserve(kWords * kWords);
  for (int t = 0; t < kWords; ++t) {
    matrix.insert(matrix.end(), power.begin(), power.end());
    power = times_x(power);
  }
  return matrix;
}

void jump_words(const std::uint32_t* jump, std::uint32_t* words) {
  std::uint32_t jumped[kWords];
  for (int t = 0; t < kWords; ++t, jump += kWords) {
    std::uint32_t sum = 0;
    for (int j = 0; j < kWords; ++j) sum += jump[j] * words[j];
    jumped[t] = sum;
  }
  for (int t = 0; t < kWords; ++t) words[t] = jumped[t];
}

}  // namespace glibc_jump
