#include "support/utf8_lossy.h"

namespace kinst {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// How many bytes of a sequence starting at `pos` are a valid prefix (at least
// the lead byte when that is a possible lead), and the full length expected.
struct Prefix {
  std::size_t valid;
  std::size_t expected;
};

Prefix scan_sequence(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {1, 1};
  std::size_t expected = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1};
  }
  std::size_t valid = 1;
  while (valid < expected && pos + valid < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[pos + valid]);
    const bool ok = valid == 1 ? (c >= lo && c <= hi) : is_continuation(c);
    if (!ok) break;
    ++valid;
  }
  return {valid, expected};
}

}  // namespace

std::size_t valid_utf8_sequence_length(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return 0;
  const Prefix p = scan_sequence(bytes, pos);
  return p.valid == p.expected ? p.valid : 0;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::size_t pos = 0;
  // Fast path: most output is ASCII or valid UTF-8 and comes back as it is.
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t n = valid_utf8_sequence_length(bytes, pos);
    if (n == 0) break;
    pos += n;
  }
  if (pos == bytes.size()) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + 16);
  out.append(bytes.substr(0, pos));
  while (pos < bytes.size()) {
    const Prefix p = scan_sequence(bytes, pos);
    if (p.valid == p.expected) {
      out.append(bytes.substr(pos, p.valid));
      pos += p.valid;
    } else {
      out.append(kReplacement);
      pos += p.valid == 0 ? 1 : p.valid;
    }
  }
  return out;
}

}  // namespace kinst
