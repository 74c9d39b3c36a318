#include "platform_rand.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kWords = GlibcRand::kWords;
using Poly = std::vector<std::uint32_t>;  // kWords coefficients, x^0 first

// a * b mod x^31 - x^28 - 1, over the integers mod 2^32.
Poly multiply(const Poly& a, const Poly& b) {
  std::uint32_t product[2 * kWords - 1] = {};
  for (int i = 0; i < kWords; ++i)
    for (int j = 0; j < kWords; ++j) product[i + j] += a[i] * b[j];
  // x^d = x^(d-3) + x^(d-31) for d >= 31, from the highest power down.
  for (int d = 2 * kWords - 2; d >= kWords; --d) {
    product[d - 3] += product[d];
    product[d - 31] += product[d];
  }
  return Poly(product, product + kWords);
}

Poly times_x(const Poly& a) {
  Poly shifted(kWords);
  for (int i = kWords - 1; i > 0; --i) shifted[i] = a[i - 1];
  shifted[0] = 0;
  shifted[28] += a[kWords - 1];
  shifted[0] += a[kWords - 1];
  return shifted;
}

// Row t of the jump by `draws`: the coefficients that give r[i + draws + t]
// from r[i..i+30], which are those of x^(draws + t).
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

}  // namespace

GlibcRand::GlibcRand(std::uint32_t seed) {
  // glibc's srandom: r[0] = seed, r[i] = 16807 r[i-1] mod 2^31 - 1, then
  // r[31..33] = r[0..2]; the 310 outputs after those are thrown away.
  std::uint32_t r[34];
  r[0] = seed == 0 ? 1 : seed;
  for (int i = 1; i < kWords; ++i) {
    std::int64_t word = 16807 * std::int64_t(std::int32_t(r[i - 1])) % 2147483647;
    if (word < 0) word += 2147483647;
    r[i] = std::uint32_t(word);
  }
  for (int i = kWords; i < 34; ++i) r[i] = r[i - kWords];
  for (int i = 0; i < kWords; ++i) words_[i] = r[i + 3];
  for (int i = 0; i < 310; ++i) next();
}

std::uint32_t GlibcRand::next() {
  const std::uint32_t word = words_[0] + words_[28];
  for (int i = 0; i < kWords - 1; ++i) words_[i] = words_[i + 1];
  words_[kWords - 1] = word;
  return word >> 1;
}

template <typename Take>
void GlibcRand::run(std::int32_t n, Take take) {
  // In a straight run the recurrence needs no wrapping index: a chunk of
  // draws at a time goes after the 31 words before it.
  constexpr std::int32_t kChunk = 4096;
  std::uint32_t r[kWords + kChunk];
  for (std::int32_t done = 0; done < n;) {
    const std::int32_t count = std::min(kChunk, n - done);
    std::copy(words_, words_ + kWords, r);
    // r[i + 31] = r[i] + r[i + 28], three chains apart in registers: loads of
    // words just stored would wait for the stores.
    std::uint32_t chain[3] = {r[28], r[29], r[30]};
    std::int32_t i = 0;
    for (; i + 3 <= count; i += 3)
      for (int c = 0; c < 3; ++c) r[i + c + kWords] = chain[c] += r[i + c];
    for (int c = 0; i < count; ++i, ++c) r[i + kWords] = chain[c] += r[i];
    // Apart from the recurrence, many outputs go at once.
    for (i = 0; i < count; ++i) take(done + i, r[i + kWords] >> 1);
    std::copy(r + count, r + count + kWords, words_);
    done += count;
  }
}

void GlibcRand::draw_row(PackedState* out, std::int32_t n) {
  run(n, [out](std::int32_t i, std::uint32_t output) { out[i] = PackedState(output % 3); });
}

void GlibcRand::outputs(std::uint32_t* out, std::int32_t n) {
  run(n, [out](std::int32_t i, std::uint32_t output) { out[i] = output; });
}

void MsvcrtRand::outputs(std::uint32_t* out, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = next();
}

void RowDraws::draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                         WrittenNext /*next*/) {
  for (std::int32_t k = 0; k < rows; ++k) draw_row(out + std::size_t(k) * stride, n);
}

namespace {

// Rows shorter than this are drawn one by one, unless a test forces lanes:
// setting the lanes up and jumping them costs about as much as this many
// draws.
constexpr std::int32_t kLaneCells = 256;

glibc_lanes::Kernel lane_kernel(std::int32_t n) {
  const glibc_lanes::Kernel kernel = simd::chosen();
  return n >= kLaneCells || simd::forced() ? kernel : glibc_lanes::Kernel::kScalar;
}

}  // namespace

void GlibcRand::prepare_rows(std::int32_t n) {
  const glibc_lanes::Kernel kernel = lane_kernel(n);
  if (n == lane_n_ && kernel == lane_kernel_) return;
  lane_n_ = n;
  lane_kernel_ = kernel;
  const int lanes = glibc_lanes::lanes(kernel);
  if (lanes == 1) return;
  row_jump_ = std::make_shared<const std::vector<std::uint32_t>>(jump_matrix(std::uint64_t(n)));
  group_jump_ = std::make_shared<const std::vector<std::uint32_t>>(
      jump_matrix(std::uint64_t(lanes - 1) * std::uint64_t(n)));
}

void GlibcRand::draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                          WrittenNext next) {
  prepare_rows(n);
  if (rows < 2 || lane_kernel_ == glibc_lanes::Kernel::kScalar) {
    RowDraws::draw_rows(out, rows, n, stride, next);
    return;
  }
  glibc_lanes::Rows job{words_, row_jump_->data(), group_jump_->data(), rows, n, out, stride};
  job.ahead = next.begin;
  job.ahead_bytes = next.bytes;
  glibc_lanes::draw_rows(lane_kernel_, job);
}

void GlibcRand::prepare_skip(std::uint64_t draws) {
  if (draws == 0 || (jump_ && jump_draws_ == draws)) return;
  jump_ = std::make_shared<const std::vector<std::uint32_t>>(jump_matrix(draws));
  jump_draws_ = draws;
}

void GlibcRand::skip(std::uint64_t draws) {
  if (draws == 0) return;
  prepare_skip(draws);
  glibc_lanes::jump_words(jump_->data(), words_);
}

std::unique_ptr<RowDraws> GlibcRand::clone() const { return std::make_unique<GlibcRand>(*this); }

void MsvcrtRand::draw_row(PackedState* out, std::int32_t whole_row) {
  const std::int32_t drawn = msvcrt_lanes::draw(simd::chosen(), state_, out, whole_row);
  out += drawn;
  const std::int32_t n = whole_row - drawn;
  // Four chains, each four steps on from the one before: the processor runs
  // them side by side instead of waiting on each multiply.
  constexpr std::uint32_t a2 = kMultiplier * kMultiplier, a4 = a2 * a2;
  constexpr std::uint32_t c2 = kIncrement * kMultiplier + kIncrement, c4 = c2 * a2 + c2;
  std::int32_t i = 0;
  if (n >= 4) {
    std::uint32_t chain[4];
    std::uint32_t state = state_;
    for (std::uint32_t& link : chain) link = state = state * kMultiplier + kIncrement;
    for (; i + 4 <= n; i += 4) {
      for (int c = 0; c < 4; ++c) {
        out[i + c] = PackedState(((chain[c] >> 16) & 0x7fff) % 3);
        state = chain[c];
        chain[c] = chain[c] * a4 + c4;
      }
    }
    state_ = state;
  }
  for (; i < n; ++i) {
    state_ = state_ * kMultiplier + kIncrement;
    out[i] = PackedState(((state_ >> 16) & 0x7fff) % 3);
  }
}

void MsvcrtRand::skip(std::uint64_t draws) {
  // The step is x -> a x + c; squaring it doubles the steps it takes.
  std::uint32_t jump_a = 1, jump_c = 0;
  std::uint32_t step_a = kMultiplier, step_c = kIncrement;
  for (std::uint64_t left = draws; left > 0; left >>= 1) {
    if (left & 1) {
      jump_a *= step_a;
      jump_c = jump_c * step_a + step_c;
    }
    step_c = step_c * step_a + step_c;
    step_a *= step_a;
  }
  state_ = state_ * jump_a + jump_c;
}

std::unique_ptr<RowDraws> MsvcrtRand::clone() const { return std::make_unique<MsvcrtRand>(*this); }

template <typename Copy>
bool agrees_with_rand(Copy copy, long count) {
  bool agree = true;
  // The copy's outputs a chunk at a time: one at a time, the glibc copy
  // would move its 31 words for each.
  std::uint32_t outputs[1024];
  for (long done = 0; done < count && agree; done += 1024) {
    const std::int32_t chunk = std::int32_t(std::min<long>(1024, count - done));
    copy.outputs(outputs, chunk);
    for (std::int32_t i = 0; i < chunk && agree; ++i) agree = long(outputs[i]) == long(std::rand());
  }
  // The C standard makes srand(1) the start of the never-seeded sequence.
  std::srand(1);
  return agree;
}

template bool agrees_with_rand(GlibcRand, long);
template bool agrees_with_rand(MsvcrtRand, long);

void StdRand::draw_row(PackedState* out, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = PackedState(unsigned(std::rand()) % 3);
}

void StdRand::skip(std::uint64_t draws) {
  for (; draws > 0; --draws) std::rand();
}

std::unique_ptr<RowDraws> platform_rand_copy(long checked) {
  if (RAND_MAX == 2147483647 && agrees_with_rand(GlibcRand(), checked))
    return std::make_unique<GlibcRand>();
  if (RAND_MAX == 32767 && agrees_with_rand(MsvcrtRand(), checked))
    return std::make_unique<MsvcrtRand>();
  std::srand(1);
  return nullptr;
}

std::unique_ptr<RowDraws> platform_draws() {
  std::unique_ptr<RowDraws> copy = platform_rand_copy();
  if (copy) return copy;
  return std::make_unique<StdRand>();
}
