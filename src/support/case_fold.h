// Letter case ignored the way simple Unicode case folding reads it, for the
// fixed ASCII key words that output masking looks for.  Besides the other
// ASCII case, two characters fold to ASCII letters: KELVIN SIGN (U+212A) to
// "k" and LATIN SMALL LETTER LONG S (U+017F) to "s".  Every masker that
// ignores case matches through here, so a key word that one catches is
// caught by all.  Inline: the command-output masking calls it at every
// candidate letter of its input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kinst {

// ASCII letters in lower case; every other byte (UTF-8 included) as it is.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Where `lower` (a lower-case ASCII word) ends when it stands at `pos` of the
// UTF-8 text in any letter case, or std::string_view::npos.
inline std::size_t match_folded_word(std::string_view text, std::size_t pos, std::string_view lower) {
  constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // folds to "k"
  constexpr std::string_view kLongS = "\xC5\xBF";           // folds to "s"
  for (const char want : lower) {
    if (pos >= text.size()) return std::string_view::npos;
    const char c = text[pos];
    const char folded = ascii_lower(c);
    if (folded == want) {
      ++pos;
    } else if (want == 'k' && text.substr(pos, kKelvinSign.size()) == kKelvinSign) {
      pos += kKelvinSign.size();
    } else if (want == 's' && text.substr(pos, kLongS.size()) == kLongS) {
      pos += kLongS.size();
    } else {
      return std::string_view::npos;
    }
  }
  return pos;
}

}  // namespace kinst
