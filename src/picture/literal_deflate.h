// Deflate blocks of literals alone: a piece of the picture's rows with each
// byte in a Huffman code made for the piece, as zlib's Z_HUFFMAN_ONLY codes
// them, but at a table lookup a byte. A switching grid's pixels hardly
// repeat, so matches would find next to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes deflate_literals writes for `size` bytes.
std::size_t deflate_literals_bound(std::size_t size);

// Writes the `size` bytes to out as deflate blocks: one of literals in a
// Huffman code made for them, or stored blocks where that is no shorter.
// Unless `last`, they end in an empty stored block, as zlib's Z_SYNC_FLUSH
// ends them, so that the next piece's blocks start on a byte of their own;
// the last piece's end the stream. Returns the bytes written.
std::size_t deflate_literals(const std::uint8_t* bytes, std::size_t size, bool last,
                             std::uint8_t* out);
