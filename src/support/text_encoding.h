// The two byte-to-text encodings that several parts write: percent-encoding
// for web addresses and base64.  Both are needed by the writers (addresses,
// nonces) and by the masking of secrets, which looks for a secret in the
// forms tools print it in.
#pragma once

#include <string>
#include <string_view>

namespace kinst {

// The value of one hex digit of either case; -1 for any other character.
// The readers of escapes (JSON5, TOML, the masking's undoing of escapes)
// share it.
constexpr int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every byte outside the unreserved set (letters, digits, "-", ".", "_",
// "~") as "%" and two capital hex digits.
std::string percent_encode(std::string_view bytes);

// The standard base64 alphabet (RFC 4648), each character at its value.
inline constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace kinst
