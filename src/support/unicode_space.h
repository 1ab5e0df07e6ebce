// White space as Unicode defines it, over UTF-8 text.  Tool output may carry
// no-break or ideographic spaces around a version, and they must split words
// just as ASCII blanks do.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinst {

// The byte length of the Unicode white-space character at the start of the
// text, or 0 when it does not start with one.
std::size_t unicode_space_length(std::string_view text);

std::string_view trim_unicode_space(std::string_view text);

// The words between runs of white space; never an empty word.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// The first line whose trimmed form is not empty, trimmed (a carriage return
// before the line feed goes with the trim).
std::optional<std::string> first_nonempty_line(std::string_view text);

// The same from the other end: the last line whose trimmed form is not
// empty, trimmed.  A tool that prints notices before its answer (npm does)
// still ends with the answer.
std::optional<std::string> last_nonempty_line(std::string_view text);

}  // namespace kinst
