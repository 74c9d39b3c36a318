// Reads a PNG back for the tests, on its own: the chunks and their CRCs, the
// header, and the pixels inflated with zlib, as palette indices.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Look at problem first, since it is empty only after a full decode. After a failure the other
// fields keep whatever was read before it, so the size can be set while pixels is empty.
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> palette;  // three bytes a colour
  std::vector<std::uint8_t> pixels;   // width * height indices, row by row
  std::string problem;                // what was wrong, if anything
};

// PNG numbers come highest byte first, so 00 00 01 2C gives 300. The step through uint8_t stops a
// byte of 0x80 or more from being sign-extended over the others. at + 3 must lie inside bytes.
inline std::uint32_t big_endian(const std::string& bytes, size_t at) {
  return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
         std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 |
         std::uint32_t(std::uint8_t(bytes[at + 3]));
}

// Decodes a 2-bit palette PNG, not interlaced, whose rows use any filter of
// type None.
inline DecodedPng decode_png(const std::string& file) {
  DecodedPng png;
  if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    png.problem = "no PNG signature";
    return png;
  }
  std::string compressed;
  bool ended = false;
  for (size_t at = 8; at < file.size() && !ended;) {
    if (at + 12 > file.size()) {
      png.problem = "a chunk cut short";
      return png;
    }
    const std::uint32_t length = big_endian(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (at + 12 + length > file.size()) {
      png.problem = "chunk " + type + " cut short";
      return png;
    }
    const std::string body = file.substr(at + 8, length);
    // The CRC covers the type and the body but not the length; the outer call carries on from the
    // inner one's value.
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4),
                            reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    if (crc != big_endian(file, at + 8 + length)) {
      png.problem = "chunk " + type + " has a wrong CRC";
      return png;
    }
    if (type == "IHDR") {
      png.width = big_endian(body, 0);
      png.height = big_endian(body, 4);
      // The length 5 is given because the literal holds zero bytes, which would otherwise end the
      // string early.
      if (body.substr(8) != std::string("\x02\x03\x00\x00\x00", 5)) {
        png.problem = "not a 2-bit palette PNG as expected";
        return png;
      }
    } else if (type == "PLTE") {
      png.palette.assign(body.begin(), body.end());
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so it is inflated only once joined.
      compressed += body;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!ended) {
    png.problem = "no IEND";
    return png;
  }
  // Rows are padded to whole bytes: 5 pixels take 10 bits, and (10 + 7) / 8 gives 2 bytes.
  const size_t row_bytes = (size_t(png.width) * 2 + 7) / 8;
  // Each row has a filter byte in front. The spare byte keeps the buffer from being empty at
  // height 0.
  std::vector<std::uint8_t> raw((row_bytes + 1) * png.height + 1);
  uLongf raw_size = uLongf(raw.size());
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 uLong(compressed.size())) != Z_OK ||
      raw_size != (row_bytes + 1) * png.height) {
    png.problem = "the pixels do not inflate to the picture's size";
    return png;
  }
  png.pixels.reserve(size_t(png.width) * png.height);
  for (std::uint32_t y = 0; y < png.height; ++y) {
    const std::uint8_t* row = raw.data() + y * (row_bytes + 1);
    if (row[0] != 0) {
      png.problem = "a row filter other than None";
      return png;
    }
    // The leftmost pixel sits in the highest bits, so byte 0x1B gives 0, 1, 2, 3.
    for (std::uint32_t x = 0; x < png.width; ++x)
      png.pixels.push_back(std::uint8_t((row[1 + x / 4] >> (6 - 2 * (x % 4))) & 3));
  }
  return png;
}
