// Which non-ASCII characters may stand in an unquoted JSON5 member name; the
// tables behind it are generated from the Unicode character database.
#pragma once

namespace kinst::json5_detail {

// A letter or letter number (Unicode categories Lu, Ll, Lt, Lm, Lo, Nl).
bool is_identifier_start(char32_t c);
// A start character, a combining mark, a decimal digit, connector punctuation,
// or the zero-width joiner and non-joiner.
bool is_identifier_part(char32_t c);

}  // namespace kinst::json5_detail
