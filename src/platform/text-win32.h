// Text between the program's own, UTF-8 throughout, and the UTF-16 of the
// Windows calls that take names: one conversion each way, for every name the
// program opens, removes or shows. For the -win32 files alone.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

inline std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring text(std::size_t(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), units);
  return text;
}

inline std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string converted(std::size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), converted.data(), bytes, nullptr,
                      nullptr);
  return converted;
}
