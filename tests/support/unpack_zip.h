// Unpacks a zip archive the way a careful Expand-Archive does: every entry is
// checked first, and an archive with any entry that would land outside the
// destination (an absolute name, a ".." step, a link) is refused whole.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kinst::testing {

std::expected<void, std::string> unpack_zip(const std::filesystem::path& archive,
                                            const std::filesystem::path& destination);

}  // namespace kinst::testing
