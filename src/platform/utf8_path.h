// Text inside the program is UTF-8; paths convert through these two helpers so
// that Windows builds never read a path through the ANSI code page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kinst {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A path as UTF-8 text for display, each part that has no Unicode form
// replaced by U+FFFD; `replaced`, when given, tells whether any was.  Paths
// are bytes on POSIX and UTF-16 on Windows.
std::string path_text_lossy(const std::filesystem::path& path, bool* replaced = nullptr);

}  // namespace kinst
