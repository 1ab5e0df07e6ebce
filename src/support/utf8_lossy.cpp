#include "support/utf8_lossy.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kinst {

Utf8Front decode_utf8_front(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t expected = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false};
  }
  std::size_t length = 1;
  while (length < expected && length < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[length]);
    const unsigned char min = length == 1 ? lo : 0x80;
    const unsigned char max = length == 1 ? hi : 0xBF;
    if (c < min || c > max) break;
    cp = (cp << 6) | (c & 0x3F);
    ++length;
  }
  if (length < expected) return {0, length, false};
  return {cp, length, true};
}

namespace {

// Length of the valid UTF-8 sequence at `pos`, or 0 when none starts there.
std::size_t valid_utf8_sequence_length(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return 0;
  const Utf8Front front = decode_utf8_front(bytes.substr(pos));
  return front.valid ? front.length : 0;
}

// End of the run of ASCII bytes that starts at `pos`, eight bytes at a time.
std::size_t ascii_run_end(std::string_view bytes, std::size_t pos) {
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, sizeof word);
    if ((word & high) != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return pos + static_cast<std::size_t>(std::countr_zero(word & high) / 8);
      }
      break;
    }
    pos += 8;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t valid_utf8_prefix_length(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      pos = ascii_run_end(bytes, pos);
      continue;
    }
    const std::size_t n = valid_utf8_sequence_length(bytes, pos);
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

std::size_t uncut_utf8_length(std::string_view bytes) {
  // A character is at most four bytes: its lead is among the last three.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::size_t at = bytes.size() - back;
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if ((lead & 0xC0) == 0x80) continue;
    const Utf8Front front = decode_utf8_front(bytes.substr(at));
    // Ill-formed only because the bytes ran out (a lead byte that cannot
    // begin a character, or a wrong follower, stays for the decoder).
    const bool cut = lead >= 0xC2 && lead <= 0xF4 && !front.valid && front.length == back;
    return cut ? at : bytes.size();
  }
  return bytes.size();
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix_length(bytes) == bytes.size(); }

std::size_t utf8_character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // Fast path: most output is ASCII or valid UTF-8 and comes back as it is.
  const std::size_t pos = valid_utf8_prefix_length(bytes);
  if (pos == bytes.size()) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + 16);
  out.append(bytes.substr(0, pos));
  std::string_view rest = bytes.substr(pos);
  while (!rest.empty()) {
    const Utf8Front front = decode_utf8_front(rest);
    if (front.valid) {
      out.append(rest.substr(0, front.length));
    } else {
      out.append(kUtf8Replacement);
    }
    rest.remove_prefix(front.length);
  }
  return out;
}

}  // namespace kinst
