// The records every installer shares: the error, the requests it reads from
// the page, the progress payloads and the results it answers with.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kinst {

enum class InstallErrorCode : std::uint8_t {
  InvalidInstallRequest,
  NodeVersionTooOld,
  ToolMissing,
  CommandFailed,
  CommandStartFailed,
  VersionCheckUnavailable,
  ConfigBackupFailed,
  ConfigWriteFailed,
  PortOccupied,
  VersionConflict,
  CodexDesktopWingetMissing,
  CodexDesktopStoreUnavailable,
  CodexDesktopUserActionRequired,
  CodexDesktopInstallFailed,
  CodexDesktopLaunchFailed,
  CodexDesktopDownloadRequired,
  DependencyInstallerMissing,
  DependencyInstallFailed,
  HealthCheckTimeout,
  UnsupportedModule,
};

inline constexpr std::array<std::string_view, 20> kInstallErrorCodeTexts = {
    "INVALID_INSTALL_REQUEST",
    "NODE_VERSION_TOO_OLD",
    "TOOL_MISSING",
    "COMMAND_FAILED",
    "COMMAND_START_FAILED",
    "VERSION_CHECK_UNAVAILABLE",
    "CONFIG_BACKUP_FAILED",
    "CONFIG_WRITE_FAILED",
    "PORT_OCCUPIED",
    "VERSION_CONFLICT",
    "CODEX_DESKTOP_WINGET_MISSING",
    "CODEX_DESKTOP_STORE_UNAVAILABLE",
    "CODEX_DESKTOP_USER_ACTION_REQUIRED",
    "CODEX_DESKTOP_INSTALL_FAILED",
    "CODEX_DESKTOP_LAUNCH_FAILED",
    "CODEX_DESKTOP_DOWNLOAD_REQUIRED",
    "DEPENDENCY_INSTALLER_MISSING",
    "DEPENDENCY_INSTALL_FAILED",
    "HEALTH_CHECK_TIMEOUT",
    "UNSUPPORTED_MODULE",
};

constexpr std::string_view to_text(InstallErrorCode code) {
  return kInstallErrorCodeTexts[static_cast<std::size_t>(code)];
}

// The code is kept as text: a few callers answer codes outside the table.
struct InstallError {
  std::string code;
  std::string message;
  std::optional<std::string> currentVersion;
  std::optional<std::string> targetVersion;

  bool is(InstallErrorCode c) const { return code == to_text(c); }
  bool operator==(const InstallError&) const = default;
};

InstallError make_install_error(InstallErrorCode code, std::string_view message);
InstallError make_install_error_with_text(InstallErrorCode code, std::string&& message);
InstallError with_versions(InstallError error, std::optional<std::string_view> current,
                           std::optional<std::string_view> target);

// A text, or null when absent: how the result records write optional fields.
Json optional_text(const std::optional<std::string>& value);

// Versions are left out when absent, never written as null.
Json to_json(const InstallError& error);

// The six fields every product's install request carries.
struct InstallRequestFields {
  std::string moduleId;
  std::string apiKey;
  std::string modelId;
  std::string modelName;
  std::string baseUrl;
  bool allowOverwrite = false;
  bool operator==(const InstallRequestFields&) const = default;
};

// Three distinct types so a Kestrune request can never be handed to the Codex
// installer by mistake; they differ only in the name used in reader messages.
struct KestruneInstallRequest : InstallRequestFields {
  static constexpr std::string_view kTypeName = "struct KestruneInstallRequest";
};
struct HermesInstallRequest : InstallRequestFields {
  static constexpr std::string_view kTypeName = "struct HermesInstallRequest";
};
struct CodexInstallRequest : InstallRequestFields {
  static constexpr std::string_view kTypeName = "struct CodexInstallRequest";
};

enum class InstallRequestField { ModuleId, ApiKey, ModelId, ModelName, BaseUrl, AllowOverwrite };

// Reads the request from the page's JSON (object or six-element array form).
// The error is the reader's message, which the registry puts into its
// argument rejection text.
std::expected<InstallRequestFields, std::string> read_install_request_fields(const Json& value,
                                                                             std::string_view type_name);

// The longest API key or sign-in password a command takes, in characters: a
// key once trimmed of white space, a password as typed.  No service issues a
// key anywhere near it (a key travels in an HTTP header, which servers hold
// to some 8 KiB), and masking a longer one in every spelling that output may
// hold it in would cost many times its size: it is refused before it is
// used, and masked only as it stands (process/secret_mask.h).
inline constexpr std::size_t kLongestSecret = 8192;

// Whether a key or password has more than kLongestSecret characters.
bool longer_than_a_secret(std::string_view secret);

// INVALID_INSTALL_REQUEST saying how long a key may be, for an API key whose
// trimmed text is longer than that; the key itself never goes into it.
std::expected<void, InstallError> check_api_key_length(std::string_view api_key);

template <typename Request>
std::expected<Request, std::string> read_install_request(const Json& value) {
  auto fields = read_install_request_fields(value, Request::kTypeName);
  if (!fields) return std::unexpected(std::move(fields.error()));
  Request request;
  static_cast<InstallRequestFields&>(request) = std::move(*fields);
  return request;
}

// The events that carry the two progress payloads.
inline constexpr std::string_view kInstallProgressEvent = "kestrune-install-progress";
inline constexpr std::string_view kModuleInstallProgressEvent = "module-install-progress";

struct InstallProgress {
  std::string taskId;
  std::string status;
  std::string message;
};
Json to_json(const InstallProgress& progress);

struct ModuleInstallProgress {
  std::string moduleId;
  std::string taskId;
  std::string status;
  std::string message;
};
Json to_json(const ModuleInstallProgress& progress);

struct KestruneInstallResult {
  std::string version;
  std::string address;
  std::uint16_t port = 0;
  std::optional<std::string> dashboardUrl;
  std::optional<std::string> backupPath;
};
Json to_json(const KestruneInstallResult& result);

struct HermesInstallResult {
  std::string version;
  std::string configPath;
  std::optional<std::string> backupPath;
};
Json to_json(const HermesInstallResult& result);

enum class CodexCompatibility { Compatible, Incompatible, AuthRequired, AuthRejected, Unverified };
std::string_view to_text(CodexCompatibility value);

enum class CodexDesktopStatus { AlreadyInstalled, Installed, NeedsUserAction, Failed };
std::string_view to_text(CodexDesktopStatus value);

struct CodexDesktopResult {
  CodexDesktopStatus status = CodexDesktopStatus::Failed;
  std::optional<std::string> packageName;
  std::optional<std::string> version;
  std::optional<std::string> applicationUserModelId;
  std::optional<std::string> storeUri;
  std::optional<std::string> actionKind;
  std::optional<std::string> downloadUrl;
  std::optional<std::string> errorCode;
  std::optional<std::string> message;
};
Json to_json(const CodexDesktopResult& result);

struct CodexInstallResult {
  std::string version;
  std::string configPath;
  std::optional<std::string> backupPath;
  CodexCompatibility compatibility = CodexCompatibility::Unverified;
  CodexDesktopResult desktop;
};
Json to_json(const CodexInstallResult& result);

struct InstallerInfo {
  std::string name;
  std::string version;
  std::string platform;
};
Json to_json(const InstallerInfo& info);

}  // namespace kinst
