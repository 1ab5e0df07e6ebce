// The two byte-to-text encodings that several parts write: percent-encoding
// for web addresses and base64.  Both are needed by the writers (addresses,
// nonces) and by the masking of secrets, which looks for a secret in the
// forms tools print it in.
#pragma once

#include <string>
#include <string_view>

namespace kinst {

// Every byte outside the unreserved set (letters, digits, "-", ".", "_",
// "~") as "%" and two capital hex digits.
std::string percent_encode(std::string_view bytes);

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace kinst
