// kestrune.json, the Kestrune agent's settings: where it lives, reading it,
// merging an install request into it (the model provider, the default model,
// the gateway's listening settings) and the gateway's port in it.  Every
// other member of the file is left as it was; the file is always written
// back as plain JSON with sorted members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install_types.h"
#include "installer/config/config_files.h"
#include "platform/env.h"
#include "support/json5.h"

namespace kinst::kestrune {

inline constexpr std::uint16_t kDefaultGatewayPort = 18789;

// <home>/.kestrune/kestrune.json
std::filesystem::path kestrune_config_path(const std::filesystem::path& home);
// The same for the user's home folder; its error when there is none.
std::expected<std::filesystem::path, InstallError> locate_kestrune_config(const Env& env);

// CONFIG_WRITE_FAILED with the message: how every step on kestrune.json and
// the gateway's files fails.
InstallError config_write_error(std::string_view message);

// The file's text, or none when there is no file.
std::expected<std::optional<std::string>, InstallError> read_existing_config(const std::filesystem::path& path);

// kestrune.json as a command reads it, once: the stages after the read are
// handed the document, so a large file is neither read nor parsed again.
struct KestruneConfigFile {
  enum class State : std::uint8_t {
    Missing,     // no file
    Unreadable,  // not a regular file, too large, not UTF-8, ...
    Unparsable,  // not JSON5
    Parsed,
  };
  State state = State::Missing;
  SortedJson document;  // when parsed
  std::string text;     // the bytes as read, when parsed or unparsable
};
KestruneConfigFile load_kestrune_config(const std::filesystem::path& path);

// The file as it is now: `earlier` when its bytes have not changed since it
// was loaded, so the common case costs a read and no parse; read anew when
// something (npm, the agent's own tool) wrote it in the meantime, whose
// changes a merge on the earlier document would drop.
KestruneConfigFile reload_kestrune_config(const std::filesystem::path& path, KestruneConfigFile earlier);

// The new text of kestrune.json (existing text or none) with the request's
// provider, model and gateway settings.  Never touches the disk.  A text past
// `max_bytes` is refused as kestrune_config_text refuses it.
std::expected<std::string, InstallError> merge_kestrune_config(std::optional<std::string_view> existing,
                                                               const KestruneInstallRequest& request,
                                                               std::size_t max_bytes = kConfigMaxBytes);

// The merge's check of the request: moduleId "kestrune", modelId and
// baseUrl not blank.
std::expected<void, InstallError> check_kestrune_merge_request(const KestruneInstallRequest& request);

// The merge on a document already parsed (an empty object for no file):
// the request's check first, then the members the installer owns.
std::expected<void, InstallError> merge_into_kestrune_document(SortedJson& root,
                                                               const KestruneInstallRequest& request);

// Whether the provider speaks the messages API (Claude models) rather than
// chat completions.
bool is_messages_api_model(const KestruneInstallRequest& request);

// The merge's failure for a document JSON cannot hold.
inline constexpr std::string_view kConfigUnwritableMessage = "无法生成 Kestrune 配置文件。";

// kestrune.json's text for the document, as every writer of the file writes
// it: `no_json_message` when it holds what JSON cannot (NaN, an infinity).
// The indented text can be far larger than the file read; it is built only
// up to `max_bytes`, and one past that is refused with the write's own
// refusal of such a text ("无法替换 Kestrune 配置文件。"), the file untouched.
std::expected<std::string, InstallError> kestrune_config_text(const SortedJson& root,
                                                              std::string_view no_json_message,
                                                              std::size_t max_bytes = kConfigMaxBytes);

// The text with gateway.port set; the gateway object must already exist.
// Bounded as kestrune_config_text is.
std::expected<std::string, InstallError> set_gateway_port(std::string_view text, std::uint16_t port,
                                                          std::size_t max_bytes = kConfigMaxBytes);
// The same on a parsed document.
std::expected<void, InstallError> set_gateway_port_in_document(SortedJson& root, std::uint16_t port);

// gateway.port when it is an integer from 1 to 65535; none for anything
// else, a missing or unreadable file included.
std::optional<std::uint16_t> read_gateway_port(const std::filesystem::path& path);
std::optional<std::uint16_t> gateway_port_in(const SortedJson& root);

// The member of an object, or null when `value` is no object or lacks it.
const SortedJson* find_member(const SortedJson& value, std::string_view name);

}  // namespace kinst::kestrune
