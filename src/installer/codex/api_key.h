// The API key the Codex CLI reads from CODEX_API_KEY: stored as the current
// user's environment variable by the system folder's reg.exe, announced to
// running programs (so that what Explorer starts later sees it), and set in
// the installer's own environment for every child it starts from then on.
// The key itself never goes into a message, an event or the result.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/stages.h"

namespace kinst::codex {

inline constexpr std::string_view kCodexApiKeyVariable = "CODEX_API_KEY";
inline constexpr std::string_view kApiKeyWriteLabel = "Codex 用户凭据写入";
inline constexpr std::chrono::seconds kRegistryWriteLimit{15};

// A blank key changes nothing.  Otherwise reg.exe writes it (TOOL_MISSING
// when the system folder has none; the runner's errors unchanged; a non-zero
// exit worded by describe_npm_failure), the change is broadcast, and the
// installer's own environment (`own_env`) gets the key.
std::expected<void, InstallError> store_codex_api_key(const InstallContext& ctx, Env& own_env, std::string_view api_key,
                                                      std::chrono::milliseconds limit = kRegistryWriteLimit);

}  // namespace kinst::codex
