// The check every Codex step makes of the install request before it acts on
// it: the install command before anything else, and the configuration merge
// again before it writes the request into config.toml.
#pragma once

#include <expected>
#include <string_view>

#include "install_types.h"

namespace kinst::codex {

inline constexpr std::string_view kInvalidCodexRequestMessage = "Codex 安装参数不完整。";

// Passes when the module is exactly "codex", the model id, model name and
// base address are not blank, and the trimmed base address begins with
// "https://" (in lower case).  The API key may be empty, but once trimmed it
// holds no control character.  Every failure is INVALID_INSTALL_REQUEST with
// one message, but for a key longer than a key may be (check_api_key_length),
// which says so.
std::expected<void, InstallError> validate_codex_request(const CodexInstallRequest& request);

// The base address with every closing "/" removed and nothing else changed;
// both the provider entry and the endpoint address start from it.
std::string_view without_trailing_slashes(std::string_view base_url);

}  // namespace kinst::codex
