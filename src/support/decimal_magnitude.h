// How large a decimal number written in text is, without converting it: the
// readers of JSON and JSON5 decide by it where a number leaves a double's
// range, where a conversion either gives no answer or costs more than the
// question.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kinst {

// The power of ten of the number's first significant digit, its exponent
// added; nothing for zero.  The number is given as its integer digits, its
// fraction digits and its exponent as written ("e" or "E", an optional sign
// and digits; empty for none).  An exponent past a billion counts as one
// billion.
constexpr std::optional<long long> decimal_magnitude(std::string_view int_digits, std::string_view fraction_digits,
                                                     std::string_view exponent) {
  long long magnitude = 0;
  if (const std::size_t first = int_digits.find_first_not_of('0'); first != std::string_view::npos) {
    magnitude = static_cast<long long>(int_digits.size() - first) - 1;
  } else if (const std::size_t first_fraction = fraction_digits.find_first_not_of('0');
             first_fraction != std::string_view::npos) {
    magnitude = -static_cast<long long>(first_fraction) - 1;
  } else {
    return std::nullopt;
  }
  long long power = 0;
  bool minus = false;
  for (const char c : exponent) {
    if (c == '-') minus = true;
    if (c >= '0' && c <= '9' && power < 1'000'000'000) power = power * 10 + (c - '0');
  }
  return magnitude + (minus ? -power : power);
}

}  // namespace kinst
