/*
 * Copies the text byte by byte, doubling each ASCII single quote and each three-byte UTF-8 form of
 * U+2018..U+201B.
 */
#include "process/powershell_quote.h"

namespace kinst {

std::string quote_powershell_literal(std::string_view text) {
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '\'') {
      out.push_back('\'');
    } else if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() && byte_at(i + 2) >= 0x98 &&
               byte_at(i + 2) <= 0x9B) {
      // U+2018..U+201B: doubled the same way.
      const std::string_view mark = text.substr(i, 3);
      // The lead byte is already pushed, so this completes the mark and then writes it again; i
      // then skips its two trailing bytes.
      out.append(mark.substr(1));
      out.append(mark);
      i += 2;
    }
  }
  return out;
}

}  // namespace kinst
