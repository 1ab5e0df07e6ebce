// UTF-8 text to and from the UTF-16 strings of Windows calls, in one place.
// Windows only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinst {

inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The UTF-16 environment block of a child: "name=value" entries, each ended
// by a zero, and one more zero at the end.
inline std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::wstring block;
  for (const auto& [name, value] : entries) {
    block += widen(name);
    block += L'=';
    block += widen(value);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace kinst

#endif  // _WIN32
