// Fetching an official installer or archive from its publisher, running a
// setup program silently, and checking afterwards that the tool answers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/dependencies/options.h"
#include "installer/stages.h"
#include "process/tools.h"

namespace kinst::dependencies {

// The one error code of a failed dependency installation, with its text.
InstallError dependency_failure(std::string message);

// How the installer names itself to the download sites.
inline constexpr std::string_view kUserAgent = "KestruneInstaller";

struct OfficialInstaller {
  std::string title;         // begins every message about this download
  std::string download_url;  // absolute https address
  std::string manual_url;    // the publisher's page for fetching it by hand
  std::string kind;          // "zip" or "exe"; also the temporary file's extension
};

// What the saved file must satisfy before anybody opens it.
struct DownloadCheck {
  // Lower-case hexadecimal SHA-256 that the file must have.
  std::optional<std::string> sha256;
  // The address and every redirect must be https.
  bool https_only = false;
};

struct InstallerCommand {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const InstallerCommand&) const = default;
};

// The process-wide counter shared by temporary file names and staging
// folders: each use takes the value before an atomic increment.
std::uint64_t take_temp_name_counter();

// Nanoseconds since 1970-01-01 UTC in decimal; "0" before that.
std::string unix_nanoseconds_text();

// The user's temporary folder: TMP, else TEMP (the Windows order), else
// TMPDIR, else the system's default.
std::filesystem::path user_temp_dir(const Env& env);

// kestrune-dependency-<pid>-<nanoseconds>-<counter>.<kind> in the folder;
// creates nothing.
std::filesystem::path unique_temp_file_path(const std::filesystem::path& temp_dir, std::string_view kind);

// Deletes the file; every error is ignored.
void remove_temp_file(const std::filesystem::path& file);

// Up to three attempts; the body is written to a new temporary file as it
// arrives and checked against `check`.  A failure leaves no file behind.
// The file goes into the user's temporary folder; attempts are paced by
// `ctx.pause`.
std::expected<std::filesystem::path, InstallError> download_official_installer(const InstallContext& ctx,
                                                                               const TimeLimits& limits,
                                                                               const OfficialInstaller& installer,
                                                                               const DownloadCheck& check = {});

// Runs the setup program and deletes the file whatever the outcome.
std::expected<void, InstallError> run_official_installer(const InstallContext& ctx, const TimeLimits& limits,
                                                         const std::filesystem::path& file,
                                                         const InstallerCommand& command, std::string_view title,
                                                         std::string_view kind);

// The first non-empty trimmed line that the tool prints for --version
// (standard output first, then error output); nothing on any failure.
std::optional<std::string> verify_installed_tool(const InstallContext& ctx, const TimeLimits& limits, SystemTool tool);

}  // namespace kinst::dependencies
