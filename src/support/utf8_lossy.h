// Reading bytes of unknown encoding as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace kinst {

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD
// (the Unicode "maximal subpart" practice).  Valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Length of the valid UTF-8 sequence at `pos`, or 0 when none starts there.
std::size_t valid_utf8_sequence_length(std::string_view bytes, std::size_t pos);

}  // namespace kinst
