#include "literal_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The pieces, each deflated on its own, the last ending the stream.
Bytes deflated(const std::vector<Bytes>& pieces) {
  Bytes out;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    Bytes block(deflate_literals_bound(pieces[p].size()));
    const std::size_t size =
        deflate_literals(pieces[p].data(), pieces[p].size(), p + 1 == pieces.size(), block.data());
    EXPECT_LE(size, block.size());
    out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(size));
  }
  return out;
}

// What zlib's inflate makes of a raw deflate stream, and whether it ended.
struct Inflated {
  Bytes bytes;
  bool ended = false;
  std::string problem;
};
Inflated inflated(const Bytes& stream) {
  Inflated result;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return {{}, false, "inflateInit2"};
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  std::uint8_t chunk[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    result.bytes.insert(result.bytes.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  result.ended = status == Z_STREAM_END && z.avail_in == 0;
  if (status != Z_STREAM_END && z.msg) result.problem = z.msg;
  inflateEnd(&z);
  return result;
}

Bytes random_bytes(std::size_t size, unsigned values, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = std::uint8_t(generator() % values);
  return bytes;
}

// Counts of 1, 1, 2, 3, 5, 8, ...: the deepest Huffman code of all, which
// must still be cut to 15 bits.
Bytes fibonacci_bytes() {
  Bytes bytes;
  std::uint64_t a = 1, b = 1;
  for (int value = 0; value < 24; ++value) {
    bytes.insert(bytes.end(), std::size_t(a), std::uint8_t(value));
    const std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  return bytes;
}

// Bytes of the given values alone, each many times, in turn.
Bytes spaced_bytes(const std::vector<std::uint8_t>& values) {
  Bytes bytes;
  for (int round = 0; round < 1000; ++round)
    for (std::size_t v = 0; v < values.size(); ++v) bytes.insert(bytes.end(), v + 1, values[v]);
  return bytes;
}

TEST(LiteralDeflate, ZlibInflatesEveryKindOfPiece) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no bytes", {}},
      {"one byte", {7}},
      {"one value only", Bytes(100000, 0x55)},
      {"two values", random_bytes(5000, 2, 1)},
      {"every byte of four pixels' states, 0 to 170", random_bytes(130000, 171, 2)},
      {"every value, stored", random_bytes(200000, 256, 3)},
      {"counts that make the deepest code", fibonacci_bytes()},
      // The code lengths' own alphabet: runs of 3 to 10 unused values
      // (symbol 17) and of 11 to 138 (symbol 18), at both ends of each.
      {"unused values 3 and 10 in a row", spaced_bytes({0, 4, 15, 16})},
      {"unused values 11 and 138 in a row", spaced_bytes({0, 12, 151, 152})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inflated back = inflated(deflated({c.bytes}));
    EXPECT_EQ(back.problem, "");
    EXPECT_TRUE(back.ended);
    EXPECT_TRUE(back.bytes == c.bytes);
  }
}

// Pieces but the last end on a byte, so that they join into one stream.
TEST(LiteralDeflate, PiecesJoinIntoOneStream) {
  const std::vector<Bytes> pieces = {random_bytes(70000, 171, 4),
                                     Bytes(3, 1),
                                     random_bytes(100, 256, 5),
                                     {},
                                     random_bytes(40000, 3, 6)};
  Bytes whole;
  for (const Bytes& piece : pieces) whole.insert(whole.end(), piece.begin(), piece.end());
  const Inflated back = inflated(deflated(pieces));
  EXPECT_EQ(back.problem, "");
  EXPECT_TRUE(back.ended);
  EXPECT_TRUE(back.bytes == whole);
}

// Bytes of few values take what a Huffman code of their counts allows: four
// values as often each, beside the block's one end, take 2 bits, 2, 2 and 3
// (2.25 a byte); every value as often as the others is stored.
TEST(LiteralDeflate, FewValuesTakeFewBits) {
  EXPECT_LT(deflated({random_bytes(100000, 4, 7)}).size(), 100000u * 9 / 32 + 100);
  EXPECT_LE(deflated({random_bytes(100000, 256, 8)}).size(), 100000u + 5 * 2 + 1);
}

}  // namespace
