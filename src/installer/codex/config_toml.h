// The Codex CLI's own configuration file, ~/.codex/config.toml: where it is,
// how it is read, and how the install request is merged into it so that the
// CLI uses the maker's provider.  Only the provider keys are the installer's;
// every other setting is kept with its value and type.  The file itself is
// written by the shared backup and atomic-write services.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install_types.h"
#include "installer/config/config_files.h"

namespace kinst::codex {

// The label the shared backup and write services put into their messages.
inline constexpr std::string_view kCodexConfigLabel = "Codex";

inline constexpr std::string_view kCodexConfigReadFailedMessage = "无法读取现有 Codex 配置。";
inline constexpr std::string_view kCodexConfigParseFailedMessage = "现有 Codex 配置无法解析。";

// home/.codex/config.toml
std::filesystem::path codex_config_path(const std::filesystem::path& home);

// The file's text; nothing when no file exists.  CONFIG_WRITE_FAILED when it
// cannot be read or is not UTF-8.
std::expected<std::optional<std::string>, InstallError> read_codex_config(const std::filesystem::path& path);

// The new file text: the existing document (none or empty: an empty one) with
// model_provider "tovrel", the trimmed model id as model, and the provider
// entry model_providers.tovrel pointing at the request's base address, written
// with the keys of every table in byte order and without comments.  The
// request is checked first (INVALID_INSTALL_REQUEST); a text that is not TOML
// gives CONFIG_WRITE_FAILED.  The API key and the model name never go into
// the file: the provider names the variable that holds the key.  A text that
// would pass `max_bytes` is refused as the write refuses it (CONFIG_WRITE_FAILED,
// "无法替换 Codex 配置文件。") before more than that is built.
std::expected<std::string, InstallError> merge_codex_config(std::optional<std::string_view> existing,
                                                            const CodexInstallRequest& request,
                                                            std::size_t max_bytes = kConfigMaxBytes);

}  // namespace kinst::codex
