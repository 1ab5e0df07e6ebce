// The Kestrune agent's version rules: the pinned package version, reading a
// version token out of what the agent prints, ordering a version against the
// pinned one, and the keep-or-overwrite answer for an installed agent.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "install_types.h"
#include "process/runner.h"

namespace kinst::kestrune {

// The one version this installer puts in place and accepts afterwards.
inline constexpr std::string_view kPinnedVersion = "2026.7.1-2";

std::string pinned_kestrune_version();

// major, minor, patch, build ("2026.7.1-2" gives 2026, 7, 1, 2; no hyphen:
// build 0).
using VersionParts = std::array<std::uint64_t, 4>;

// Exactly three dot-separated unsigned 64-bit numbers (a leading "+"
// allowed), optionally a hyphen and one more such number.
std::optional<VersionParts> parse_version_parts(std::string_view token);

// The first white-space separated word that, stripped at both ends of every
// character other than ASCII digits, "." and "-", reads as a version.
std::optional<std::string> parse_version_output(std::string_view text);

enum class VersionOrdering { Older, Equal, Newer, NotComparable };

// How `installed` stands to `target`.
VersionOrdering compare_with_pinned_version(std::string_view installed, std::string_view target);

// Nothing (proceed), or VERSION_CONFLICT / VERSION_CHECK_UNAVAILABLE carrying
// both versions.
std::optional<InstallError> decide_version_conflict(std::string_view installed, std::string_view target,
                                                    bool allow_overwrite);

// The answer for an installed agent whose version could not be read: the
// user decides, so VERSION_CONFLICT with the target only; nothing (proceed)
// when the overwrite is allowed.
std::optional<InstallError> decide_unreadable_version(bool allow_overwrite);

inline constexpr std::string_view kVersionRunFailedMessage = "Kestrune 系统命令执行失败，请检查安装日志后重试。";
inline constexpr std::string_view kVersionMismatchMessage = "Kestrune 版本校验失败。";

// The check after installation: a successful run that prints the pinned
// version as a whole token on a line of standard output or standard error.
std::expected<std::string, InstallError> verify_kestrune_version(const CommandOutput& output);

}  // namespace kinst::kestrune
