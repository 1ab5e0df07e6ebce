#include "support/unicode_space.h"

#include <utility>

namespace kinst {
namespace {

bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one well-formed sequence; length 0 for anything else, which is
// then simply not white space.
std::pair<char32_t, std::size_t> decode(std::string_view s) {
  if (s.empty()) return {0, 0};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t n = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 0;
  if (n == 0 || s.size() < n) return {0, 0};
  char32_t cp = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return {cp, n};
}

std::size_t space_length_before(std::string_view text) {
  // White-space characters are at most three bytes long.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (unicode_space_length(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::size_t unicode_space_length(std::string_view text) {
  auto [cp, len] = decode(text);
  return (len != 0 && is_space(cp)) ? len : 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = unicode_space_length(text)) text.remove_prefix(n);
  while (std::size_t n = space_length_before(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t n = unicode_space_length(text.substr(i))) {
      if (i > start) words.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

}  // namespace kinst
