/*
 * Keeps the generator's latest 31 words in words_, oldest first, and moves them on by one draw in
 * next(), by chunks in run(), or by a matrix in skip(). A lone row, short rows and kernels with
 * one lane go through run(); otherwise draw_rows starts each lane a row apart and hands the
 * drawing to the kernel. Calling prepare_rows or prepare_skip first is optional, since draw_rows
 * and skip work out what they lack.
 */
#include "glibc_rand.h"

#include <algorithm>

#include "glibc_jump.h"
#include "glibc_lanes.h"

static_assert(GlibcRand::kWords == glibc_jump::kWords && GlibcRand::kWords == glibc_lanes::kWords,
              "the jumps and the lanes take another generator");

GlibcRand::GlibcRand(std::uint32_t seed) {
  // glibc's srandom: r[0] = seed, r[i] = 16807 r[i-1] mod 2^31 - 1, then
  // r[31..33] = r[0..2]; the 310 outputs after those are thrown away.
  std::uint32_t r[34];
  r[0] = seed == 0 ? 1 : seed;
  for (int i = 1; i < kWords; ++i) {
    // Read as signed, a seed from 2^31 up is negative and its remainder can be too, which the next
    // line brings back into range. Seed 1 gives 16807, then 282475249.
    std::int64_t word = 16807 * std::int64_t(std::int32_t(r[i - 1])) % 2147483647;
    if (word < 0) word += 2147483647;
    r[i] = std::uint32_t(word);
  }
  for (int i = kWords; i < 34; ++i) r[i] = r[i - kWords];
  // r[0..2] drop out here: the next word is r[34] = r[3] + r[31], which next() finds as words_[0]
  // + words_[28].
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
    // A full chunk leaves one word for this loop, as 4096 = 3 * 1365 + 1.
    for (int c = 0; i < count; ++i, ++c) r[i + kWords] = chain[c] += r[i];
    // Apart from the recurrence, many outputs go at once.
    for (i = 0; i < count; ++i) take(done + i, r[i + kWords] >> 1);
    // A short chunk keeps some old words: after 5 draws, 26 old and 5 new.
    std::copy(r + count, r + count + kWords, words_);
    done += count;
  }
}

void GlibcRand::draw_one_row(PackedState* out, std::int32_t n) {
  run(n, [out](std::int32_t i, std::uint32_t output) { out[i] = PackedState(output % 3); });
}

void GlibcRand::outputs(std::uint32_t* out, std::int32_t n) {
  run(n, [out](std::int32_t i, std::uint32_t output) { out[i] = output; });
}

void GlibcRand::prepare_rows(std::int32_t n) {
  const int lanes = n >= kLaneCells ? kernels_->glibc_lanes : 1;
  if (n == lane_n_ && lanes == lanes_) return;
  lane_n_ = n;
  lanes_ = lanes;
  if (lanes == 1) return;
  using glibc_jump::jump_matrix;
  row_jump_ = std::make_shared<const std::vector<std::uint32_t>>(jump_matrix(std::uint64_t(n)));
  // With 8 lanes and n = 1000, lane 0 ends row 0 at draw 1000 and goes on with row 8 at draw 8000,
  // so it jumps 7 * 1000.
  group_jump_ = std::make_shared<const std::vector<std::uint32_t>>(
      jump_matrix(std::uint64_t(lanes - 1) * std::uint64_t(n)));
}

void GlibcRand::draw_rows(PackedState* out, std::int32_t rows, std::int32_t n, std::size_t stride,
                          TextToPrefetch next) {
  prepare_rows(n);
  if (rows < 2 || lanes_ == 1) {
    for (std::int32_t k = 0; k < rows; ++k) draw_one_row(out + std::size_t(k) * stride, n);
    return;
  }
  // Lane L starts a row after lane L - 1.
  std::uint32_t lane_words[glibc_lanes::kMostLanes * kWords];
  std::copy(words_, words_ + kWords, lane_words);
  for (int lane = 1; lane < lanes_; ++lane) {
    std::uint32_t* words = lane_words + lane * kWords;
    std::copy(words - kWords, words, words);
    glibc_jump::jump_words(row_jump_->data(), words);
  }
  glibc_lanes::Rows job{lane_words, group_jump_->data(), rows, n, out, stride, words_};
  job.ahead = next.begin;
  job.ahead_bytes = next.bytes;
  kernels_->draw_glibc_rows(job);
}

// The pointer leads into jumps_, so it holds only until prepare_skip adds another entry.
const GlibcRand::Jump* GlibcRand::prepared(std::uint64_t draws) const {
  for (const auto& [distance, jump] : jumps_)
    if (distance == draws) return &jump;
  return nullptr;
}

void GlibcRand::prepare_skip(std::uint64_t draws) {
  if (draws > 0 && !prepared(draws))
    jumps_.emplace_back(
        draws, std::make_shared<const std::vector<std::uint32_t>>(glibc_jump::jump_matrix(draws)));
}

void GlibcRand::skip(std::uint64_t draws) {
  if (draws == 0) return;
  if (const Jump* jump = prepared(draws)) return glibc_jump::jump_words((*jump)->data(), words_);
  // An unprepared distance costs its matrix at each call, as it is not kept.
  glibc_jump::jump_words(glibc_jump::jump_matrix(draws).data(), words_);
}

// The copy has its own words_ but shares the const matrices, so distances prepared before cloning
// are ready in it.
std::unique_ptr<JumpingDraws> GlibcRand::clone() const {
  return std::make_unique<GlibcRand>(*this);
}
