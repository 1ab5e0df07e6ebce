// Hermes reads its settings from config.yaml in its folder.  The installer
// points it at the model service by setting four keys of the `model`
// mapping (provider, default, base_url, api_key) and keeps everything else:
// the other keys in their order, their values with the meaning they had
// (quoted stays quoted, plain stays plain), tags, anchors and aliases.
// Comments and the former layout are lost; the backup keeps them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install_types.h"
#include "installer/config/config_files.h"
#include "support/yaml_tree.h"

namespace kinst::hermes {

inline constexpr std::string_view kHermesConfigReadFailedMessage = "无法读取现有 Hermes 配置。";
inline constexpr std::string_view kHermesConfigUnparsableMessage = "现有 Hermes 配置无法解析。";
inline constexpr std::string_view kHermesConfigRootMessage = "Hermes 配置根节点必须是对象。";
inline constexpr std::string_view kHermesConfigWriteMessage = "无法生成 Hermes 配置文件。";
// The label the shared backup and atomic write put into their messages.
inline constexpr std::string_view kHermesConfigLabel = "Hermes";

// <base>\hermes\config.yaml
std::filesystem::path hermes_config_path(const std::filesystem::path& base);

// The file's text; nothing when it does not exist.  A file that cannot be
// read, is larger than a configuration file can be (4 MiB) or is not UTF-8
// fails with CONFIG_WRITE_FAILED kHermesConfigReadFailedMessage.
std::expected<std::optional<std::string>, InstallError> read_hermes_config(const std::filesystem::path& path);

// The new text of config.yaml: the existing text (or an empty mapping) with
// the request merged in.  Fails with the request check's error, or with
// CONFIG_WRITE_FAILED: kHermesConfigUnparsableMessage (not YAML, more than
// one document, a key the merge sets written twice, or past the reader's
// `limits`), kHermesConfigRootMessage (the root is no mapping, an empty text
// included), kHermesConfigWriteMessage (the result cannot be written, or
// copies that keep its aliases reading what they read would make it more
// nodes than `limits` let the next reading take: refused before they are
// made), or the atomic write's replacing message for a text longer than
// `max_bytes`, which that write would refuse: the writing stops there.
std::expected<std::string, InstallError> merge_hermes_config(const std::optional<std::string>& existing,
                                                             const HermesInstallRequest& request,
                                                             std::size_t max_bytes = kConfigMaxBytes,
                                                             const YamlLimits& limits = {});

}  // namespace kinst::hermes
