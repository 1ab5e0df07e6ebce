// Cleaning of what the environment report shows: tool output becomes one
// short line without control characters, the home folder becomes a
// placeholder and credentials are masked; paths lose the home folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kinst::detector {

inline constexpr std::size_t kSanitizeTextLimit = 4096;
inline constexpr std::string_view kHomePlaceholder = "<USER_HOME>";
inline constexpr std::string_view kPathPlaceholder = "<PATH>";
inline constexpr std::string_view kRedactionMark = "<REDACTED>";

// The first non-blank line of the raw output, cleaned.  An empty home text
// counts as no home folder: replacing an empty text would match everywhere.
std::string sanitize_text(std::string_view raw_output, const std::optional<std::string>& home);

// The path as display text: the home folder replaced when one is given,
// otherwise only the file name (or "<PATH>").
std::string sanitize_path(const std::filesystem::path& path, const std::optional<std::string>& home);

}  // namespace kinst::detector
