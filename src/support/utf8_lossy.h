// Reading bytes of unknown encoding as UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kinst {

// U+FFFD, the replacement character, as UTF-8.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// What stands at the front of a text: a well-formed sequence with its code
// point, or an ill-formed one that one U+FFFD replaces.
struct Utf8Front {
  char32_t code_point = 0;  // only when valid
  std::size_t length = 0;   // bytes covered; 0 only for an empty text
  bool valid = false;
};

// Decodes the sequence at the front of `bytes` strictly (no overlong forms,
// surrogates or values above U+10FFFF).  An ill-formed front covers its
// maximal subpart: the longest valid prefix of a sequence, at least one byte.
Utf8Front decode_utf8_front(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD
// (the Unicode "maximal subpart" practice).  Valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the code point (a Unicode scalar value) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The length of the longest well-formed front of the bytes.
std::size_t valid_utf8_prefix_length(std::string_view bytes);

// The length of the bytes without the character their end cuts short: a
// lead byte with the continuation bytes that follow it, well-formed so far
// but fewer than it needs.  For the head of a longer stream, whose last
// character may go on in the part that was dropped.
std::size_t uncut_utf8_length(std::string_view bytes);

// True when every byte belongs to a well-formed sequence.
bool is_valid_utf8(std::string_view bytes);

// How many characters a UTF-8 text holds: its bytes that start one, every
// byte but the continuation bytes.
std::size_t utf8_character_count(std::string_view text);

}  // namespace kinst
