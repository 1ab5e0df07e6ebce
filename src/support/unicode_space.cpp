/*
 * Trims, splits and picks lines from UTF-8 text by Unicode white space. Each test rests on
 * unicode_space_length, which accepts only one well-formed character at the front of the text;
 * trimming from the back tries suffixes of one to three bytes with that same test. The line
 * pickers cut at '\n' and trim each line, so a carriage return before the line feed falls away.
 */
#include "support/unicode_space.h"

#include "support/utf8_lossy.h"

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

// A suffix counts only when decoding it covers all n bytes: for text ending in U+3000 (E3 80 80),
// n=1 and n=2 start with a continuation byte and give 0, and n=3 gives 3.
std::size_t space_length_before(std::string_view text) {
  // White-space characters are at most three bytes long.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (unicode_space_length(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::size_t unicode_space_length(std::string_view text) {
  // Only well-formed sequences count: an overlong form of a blank is not one.
  Utf8Front front = decode_utf8_front(text);
  return (front.valid && is_space(front.code_point)) ? front.length : 0;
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
    // A byte that is no space moves on by one; a lone continuation byte never decodes as a space,
    // so no word is cut inside a character.
    if (std::size_t n = unicode_space_length(text.substr(i))) {
      if (i > start) words.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  // The text may end inside a word, which no space closes.
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

std::optional<std::string> first_nonempty_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim_unicode_space(text.substr(0, end));
    if (!line.empty()) return std::string(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> last_nonempty_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = text.rfind('\n');
    const std::string_view line = trim_unicode_space(start == std::string_view::npos ? text : text.substr(start + 1));
    if (!line.empty()) return std::string(line);
    if (start == std::string_view::npos) break;
    // The line after the last '\n' has been tried, so only the text before that '\n' stays.
    text = text.substr(0, start);
  }
  return std::nullopt;
}

}  // namespace kinst
