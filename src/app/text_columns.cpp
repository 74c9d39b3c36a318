#include "text_columns.h"

#include <cstdint>

namespace {

// The wide and fullwidth characters of Unicode's East Asian Width, in the
// ranges that terminals and consoles show two columns wide.
bool is_wide(std::uint32_t code) {
  struct Range {
    std::uint32_t first, last;
  };
  static const Range kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const Range& range : kWide)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

// The bytes of the character at the text's start, and its code; a byte that
// begins none is one byte of its own.
std::size_t character_at(std::string_view text, std::uint32_t& code) {
  const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = lead < 0x80       ? 1
                       : lead >> 5 == 6  ? 2
                       : lead >> 4 == 14 ? 3
                       : lead >> 3 == 30 ? 4
                                         : 0;
  if (length == 0 || length > text.size()) {
    code = lead;
    return 1;
  }
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      code = lead;
      return 1;
    }
    code = code << 6 | (byte(i) & 0x3F);
  }
  return length;
}

}  // namespace

std::string_view cut_to_columns(std::string_view text, std::size_t columns, std::size_t& taken) {
  std::size_t at = 0;
  taken = 0;
  while (at < text.size()) {
    std::uint32_t code = 0;
    const std::size_t bytes = character_at(text.substr(at), code);
    const std::size_t width = is_wide(code) ? 2 : 1;
    if (taken + width > columns) break;
    taken += width;
    at += bytes;
  }
  return text.substr(0, at);
}
