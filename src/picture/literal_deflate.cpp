#include "literal_deflate.h"

#include <algorithm>
#include <cstring>

namespace {

// The literal/length alphabet as far as it is used: the bytes, and the end
// of the block.
constexpr int kLiterals = 257;
constexpr int kEndOfBlock = 256;
constexpr int kMostLiteralBits = 15;
// The code of the code lengths, and the order in which its lengths are sent.
constexpr int kLengthSymbols = 19;
constexpr int kMostLengthBits = 7;
constexpr std::uint8_t kLengthOrder[kLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
// A stored block holds at most this many bytes.
constexpr std::size_t kMostStored = 65535;

// Bits into bytes, the first bit in the lowest bit of a byte, as deflate has
// them.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}

  // value < 2^bits, bits <= 32.
  void put(std::uint32_t value, int bits) {
    buffer_ |= std::uint64_t(value) << count_;
    count_ += bits;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) out_[i] = std::uint8_t(buffer_ >> (8 * i));
      out_ += 4;
      buffer_ >>= 32;
      count_ -= 32;
    }
  }
  // Up to the next byte, with zero bits.
  void align() {
    for (; count_ > 0; count_ -= std::min(count_, 8)) {
      *out_++ = std::uint8_t(buffer_);
      buffer_ >>= 8;
    }
    count_ = 0;
  }
  void bytes(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return;
    std::memcpy(out_, bytes, size);
    out_ += size;
  }
  std::uint8_t* end() const { return out_; }

 private:
  std::uint8_t* out_;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

// Lengths of a Huffman code for the counts, none over most_bits: where the
// code made from them is too deep, it is made again from the counts halved,
// which flattens it (a leaf stays a leaf whatever its weight, so a count
// halved to nothing keeps its code). A symbol with no count gets no code; a
// lone symbol gets 1 bit.
void code_lengths(const std::uint32_t* counts, int symbols, int most_bits, std::uint8_t* lengths) {
  std::uint32_t weight[2 * kLiterals];
  int leaf_symbol[kLiterals];
  int parent[2 * kLiterals];
  std::uint8_t depth[2 * kLiterals];
  int leaves = 0;
  for (int s = 0; s < symbols; ++s) {
    lengths[s] = 0;
    if (counts[s] > 0) leaf_symbol[leaves++] = s;
  }
  if (leaves == 0) return;
  if (leaves == 1) {
    lengths[leaf_symbol[0]] = 1;
    return;
  }
  std::uint32_t scaled[kLiterals];
  for (int s = 0; s < symbols; ++s) scaled[s] = counts[s];
  for (;;) {
    std::sort(leaf_symbol, leaf_symbol + leaves,
              [&](int a, int b) { return scaled[a] != scaled[b] ? scaled[a] < scaled[b] : a < b; });
    for (int l = 0; l < leaves; ++l) weight[l] = scaled[leaf_symbol[l]];
    // Two queues: the leaves in order, and the inner nodes as they are made,
    // which come in order too; each new node joins the two lightest.
    int next_leaf = 0, next_inner = leaves;
    const int root = 2 * leaves - 2;
    for (int node = leaves; node <= root; ++node) {
      int taken[2];
      for (int& t : taken) {
        const bool leaf =
            next_leaf < leaves && (next_inner >= node || weight[next_leaf] <= weight[next_inner]);
        t = leaf ? next_leaf++ : next_inner++;
      }
      weight[node] = weight[taken[0]] + weight[taken[1]];
      parent[taken[0]] = parent[taken[1]] = node;
    }
    depth[root] = 0;
    int deepest = 0;
    for (int node = root - 1; node >= 0; --node) {
      depth[node] = std::uint8_t(depth[parent[node]] + 1);
      deepest = std::max<int>(deepest, depth[node]);
    }
    if (deepest <= most_bits) {
      for (int l = 0; l < leaves; ++l) lengths[leaf_symbol[l]] = depth[l];
      return;
    }
    for (int l = 0; l < leaves; ++l) scaled[leaf_symbol[l]] /= 2;
  }
}

// The canonical code of those lengths, each code's bits reversed, since
// deflate sends a code from its highest bit while the writer fills bytes from
// their lowest.
void canonical_codes(const std::uint8_t* lengths, int symbols, std::uint32_t* codes) {
  int with_length[kMostLiteralBits + 1] = {};
  for (int s = 0; s < symbols; ++s) ++with_length[lengths[s]];
  with_length[0] = 0;
  std::uint32_t next[kMostLiteralBits + 2] = {};
  for (int bits = 1; bits <= kMostLiteralBits; ++bits)
    next[bits + 1] = (next[bits] + std::uint32_t(with_length[bits])) << 1;
  for (int s = 0; s < symbols; ++s) {
    const int bits = lengths[s];
    if (bits == 0) continue;
    const std::uint32_t code = next[bits]++;
    std::uint32_t reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= ((code >> b) & 1u) << (bits - 1 - b);
    codes[s] = reversed;
  }
}

// The code lengths of the literals and of the one distance code (none: 0),
// as the code-length alphabet sends them: symbols 0 to 15 for a length, 16
// for the length before again 3 to 6 times, 17 and 18 for 3 to 10 and 11 to
// 138 zeros, each with its extra bits.
struct LengthRun {
  std::uint8_t symbol;
  std::uint8_t extra;
};
int length_runs(const std::uint8_t* literal_lengths, LengthRun* runs) {
  std::uint8_t all[kLiterals + 1];
  std::memcpy(all, literal_lengths, kLiterals);
  all[kLiterals] = 0;
  const int total = kLiterals + 1;
  int count = 0;
  for (int i = 0; i < total;) {
    const std::uint8_t length = all[i];
    int run = 1;
    while (i + run < total && all[i + run] == length) ++run;
    i += run;
    if (length == 0) {
      for (; run >= 11; run -= std::min(run, 138))
        runs[count++] = {18, std::uint8_t(std::min(run, 138) - 11)};
      if (run >= 3) {
        runs[count++] = {17, std::uint8_t(run - 3)};
        run = 0;
      }
    } else {
      runs[count++] = {length, 0};
      --run;
      for (; run >= 3; run -= std::min(run, 6))
        runs[count++] = {16, std::uint8_t(std::min(run, 6) - 3)};
    }
    for (; run > 0; --run) runs[count++] = {length, 0};
  }
  return count;
}

constexpr int kExtraBits[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 2, 3, 7};

std::size_t stored_bytes(std::size_t size) {
  const std::size_t blocks = std::max<std::size_t>(1, (size + kMostStored - 1) / kMostStored);
  return size + 5 * blocks + 1;
}

void put_stored(BitWriter& writer, const std::uint8_t* bytes, std::size_t size, bool last) {
  do {
    const std::size_t now = std::min(size, kMostStored);
    size -= now;
    writer.put(last && size == 0 ? 1 : 0, 1);
    writer.put(0, 2);
    writer.align();
    const std::uint8_t frame[4] = {std::uint8_t(now), std::uint8_t(now >> 8), std::uint8_t(~now),
                                   std::uint8_t(~now >> 8)};
    writer.bytes(frame, 4);
    writer.bytes(bytes, now);
    bytes += now;
  } while (size > 0);
}

// Four counts of each byte, summed after, so that a run of one byte does not
// wait on its own count; and the block's end, once.
void count_literals(const std::uint8_t* bytes, std::size_t size, std::uint32_t* literal_counts) {
  std::uint32_t counts[4][kLiterals] = {};
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    ++counts[0][bytes[i]];
    ++counts[1][bytes[i + 1]];
    ++counts[2][bytes[i + 2]];
    ++counts[3][bytes[i + 3]];
  }
  for (; i < size; ++i) ++counts[0][bytes[i]];
  for (int s = 0; s < kLiterals; ++s)
    literal_counts[s] = counts[0][s] + counts[1][s] + counts[2][s] + counts[3][s];
  literal_counts[kEndOfBlock] = 1;
}

// A block's Huffman codes of its own: the literals', and the code lengths'
// in which the literals' lengths are sent.
struct BlockCodes {
  std::uint8_t literal_lengths[kLiterals];
  std::uint32_t literal_codes[kLiterals] = {};
  LengthRun runs[kLiterals + 1];
  int run_count;
  std::uint8_t length_lengths[kLengthSymbols];
  std::uint32_t length_codes[kLengthSymbols] = {};
  int lengths_sent;
};

void make_codes(const std::uint32_t* literal_counts, BlockCodes& codes) {
  code_lengths(literal_counts, kLiterals, kMostLiteralBits, codes.literal_lengths);
  canonical_codes(codes.literal_lengths, kLiterals, codes.literal_codes);
  codes.run_count = length_runs(codes.literal_lengths, codes.runs);
  std::uint32_t length_counts[kLengthSymbols] = {};
  for (int r = 0; r < codes.run_count; ++r) ++length_counts[codes.runs[r].symbol];
  std::uint8_t* const length_lengths = codes.length_lengths;
  code_lengths(length_counts, kLengthSymbols, kMostLengthBits, length_lengths);
  // A decoder takes only a whole code of the code lengths: a lone symbol is
  // given a second, unused, of the same length.
  if (std::count_if(length_lengths, length_lengths + kLengthSymbols,
                    [](std::uint8_t bits) { return bits > 0; }) == 1)
    length_lengths[length_lengths[0] == 0 ? 0 : 1] = 1;
  canonical_codes(length_lengths, kLengthSymbols, codes.length_codes);
  codes.lengths_sent = kLengthSymbols;
  while (codes.lengths_sent > 4 && length_lengths[kLengthOrder[codes.lengths_sent - 1]] == 0)
    --codes.lengths_sent;
}

// The bits of the block in those codes.
std::uint64_t coded_bits(const BlockCodes& codes, const std::uint32_t* literal_counts) {
  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(codes.lengths_sent);
  for (int r = 0; r < codes.run_count; ++r)
    bits += codes.length_lengths[codes.runs[r].symbol] +
            std::uint64_t(kExtraBits[codes.runs[r].symbol]);
  for (int s = 0; s < kLiterals; ++s)
    bits += std::uint64_t(literal_counts[s]) * codes.literal_lengths[s];
  return bits;
}

void put_coded(BitWriter& writer, const BlockCodes& codes, const std::uint8_t* bytes,
               std::size_t size, bool last) {
  writer.put(last ? 1 : 0, 1);
  writer.put(2, 2);  // Huffman codes of the block's own
  writer.put(kLiterals - 257, 5);
  writer.put(0, 5);  // one distance code, of no bits: literals alone
  writer.put(std::uint32_t(codes.lengths_sent - 4), 4);
  for (int k = 0; k < codes.lengths_sent; ++k) writer.put(codes.length_lengths[kLengthOrder[k]], 3);
  for (int r = 0; r < codes.run_count; ++r) {
    const LengthRun run = codes.runs[r];
    writer.put(codes.length_codes[run.symbol], codes.length_lengths[run.symbol]);
    if (kExtraBits[run.symbol] > 0) writer.put(run.extra, kExtraBits[run.symbol]);
  }
  // A byte's code and its length in one word, for one lookup a byte.
  std::uint32_t table[256];
  for (int s = 0; s < 256; ++s)
    table[s] = codes.literal_codes[s] | std::uint32_t(codes.literal_lengths[s]) << 16;
  for (std::size_t i = 0; i < size; ++i)
    writer.put(table[bytes[i]] & 0xffff, int(table[bytes[i]] >> 16));
  writer.put(codes.literal_codes[kEndOfBlock], codes.literal_lengths[kEndOfBlock]);
}

}  // namespace

std::size_t deflate_literals_bound(std::size_t size) {
  // Stored at worst, then the empty stored block that ends a piece.
  return stored_bytes(size) + 6;
}

std::size_t deflate_literals(const std::uint8_t* bytes, std::size_t size, bool last,
                             std::uint8_t* out) {
  std::uint32_t literal_counts[kLiterals];
  count_literals(bytes, size, literal_counts);
  BlockCodes codes;
  make_codes(literal_counts, codes);
  // The block's bits, against the stored blocks' bytes.
  BitWriter writer(out);
  if ((coded_bits(codes, literal_counts) + 7) / 8 >= stored_bytes(size)) {
    put_stored(writer, bytes, size, last);
  } else {
    put_coded(writer, codes, bytes, size, last);
  }
  if (!last) {
    // An empty stored block: the next piece starts on a byte.
    put_stored(writer, bytes, 0, false);
  } else {
    writer.align();
  }
  return std::size_t(writer.end() - out);
}
