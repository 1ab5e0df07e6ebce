// Git for Windows: from the carried setup program, through winget, or from
// the newest release, in that order.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/dependencies/install_report.h"
#include "installer/dependencies/official_installer.h"
#include "installer/dependencies/options.h"
#include "installer/stages.h"
#include "platform/payload.h"

namespace kinst::dependencies {

struct GitHubReleaseAsset {
  std::string name;
  std::string browser_download_url;
  // The SHA-256 the listing publishes for the file ("sha256:..."), if any.
  std::optional<std::string> sha256;
  bool operator==(const GitHubReleaseAsset&) const = default;
};

struct GitHubRelease {
  std::vector<GitHubReleaseAsset> assets;
};

// The longest latest-release answer that is read.  The listing is tens of KB;
// a longer body is refused as unreadable rather than held in memory.
inline constexpr std::size_t kReleaseAnswerLimit = 4 << 20;

// Reads the latest-release answer; the error is a reader message.
std::expected<GitHubRelease, std::string> parse_github_release(std::string_view body);

// The first Git-*-64-bit.exe that is neither arm64 nor 32-bit.
std::optional<GitHubReleaseAsset> select_git_windows_asset(const GitHubRelease& release);

// The carried bytes hash to the digest the build recorded; an empty payload
// never matches.
bool verify_carried_git_digest(const Payload& payload);

DependencyInstallMethod choose_git_method(bool carried_digest_matches, bool winget_found);

// Two calls in one process never run at the same time.
std::expected<NodeEnvironmentInstallResult, InstallError> install_git(const InstallContext& ctx,
                                                                      const InstallOptions& options = {});

}  // namespace kinst::dependencies
