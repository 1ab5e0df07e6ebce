// Finds out whether Codex Desktop (the AppX package "OpenAI.Codex") is
// installed for the current user: a fixed PowerShell script prints one JSON
// object, which is read strictly.  Nothing on the machine is changed.  The
// installation and the launch probe without events of their own; `detect`
// is the page's own question, with its "desktop-detect" events.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/codex_desktop/limits.h"
#include "installer/stages.h"

namespace kinst::codex_desktop {

inline constexpr std::string_view kCodexPackageName = "OpenAI.Codex";

// Outside the shared error table: only detect_codex_desktop answers it.
inline constexpr std::string_view kPackageNotFoundCode = "CODEX_DESKTOP_PACKAGE_NOT_FOUND";
inline constexpr std::string_view kPackageNotFoundMessage = "未找到 Codex 桌面端应用包。";
inline constexpr std::string_view kAppxProbeFailedMessage = "Codex 桌面端 AppX 检测失败。";

// Takes the first current-user package named exactly "OpenAI.Codex"; prints
// nothing when there is none, else one compact object with packageName,
// version, applicationUserModelId (family name "!" first application id) and
// executable.  Any error ends it with a non-zero exit code.
inline constexpr std::string_view kAppxProbeScript = R"ps(
$ErrorActionPreference = 'Stop'
$package = Get-AppxPackage -Name 'OpenAI.Codex' | Where-Object { $_.Name -eq 'OpenAI.Codex' } | Select-Object -First 1
if ($null -eq $package) { exit 0 }
$manifest = $package | Get-AppxPackageManifest
$application = @($manifest.Package.Applications.Application) | Where-Object { $_.Id } | Select-Object -First 1
$aumid = if ($null -ne $application -and $application.Id) { "$($package.PackageFamilyName)!$($application.Id)" } else { $null }
$executable = if ($null -ne $application -and $application.Executable) { [string]$application.Executable } else { $null }
[pscustomobject]@{
    packageName = [string]$package.Name
    version = [string]$package.Version
    applicationUserModelId = $aumid
    executable = $executable
} | ConvertTo-Json -Compress
)ps";

// The installed package as the probe reported it.
struct CodexDesktopInstallation {
  std::string packageName{kCodexPackageName};
  std::string version;  // never empty
  // As printed: it may be missing or empty, and is checked only before a
  // launch.
  std::optional<std::string> applicationUserModelId;
  std::optional<std::string> executable;
  bool operator==(const CodexDesktopInstallation&) const = default;
};

// Absent fields are written as null.
Json to_json(const CodexDesktopInstallation& installation);

InstallError package_not_found_error();

// PowerShell's arguments: no logo, no profile, never a prompt, the script.
std::vector<std::string> appx_probe_arguments();

// The probe's standard output without white space at either end, then
// without byte-order marks at its start.
std::string_view trimmed_probe_output(std::string_view text);

// Reads the probe's trimmed output (never empty).  Only one JSON object
// counts: text after it, a repeated key, or a known key that is neither a
// string nor null is refused, as are a package name other than
// "OpenAI.Codex" and a missing or empty version; every refusal is the
// package-not-found error.
std::expected<CodexDesktopInstallation, InstallError> parse_appx_probe(std::string_view text);

// An installation, nothing when the package is not installed, or the error:
// the locator's and the runner's pass unchanged, a non-zero exit is
// COMMAND_FAILED, unreadable output the package-not-found error.
using PackageProbe = std::expected<std::optional<CodexDesktopInstallation>, InstallError>;
PackageProbe probe_package(const InstallContext& ctx, const DesktopLimits& limits = {});

// The probe with its "desktop-detect" events ("running", then "success" for
// an installation or none, "failed" for an error), whose messages are
// English diagnostics.
PackageProbe detect(const InstallContext& ctx, const DesktopLimits& limits = {});

}  // namespace kinst::codex_desktop
