// Codex API-key variable through reg.exe and the environment overlay.
#include "installer/codex/api_key.h"

#include "process/run_failure.h"
#include "platform/files.h"
#include "platform/system.h"
#include "process/tool_locator.h"
#include "support/unicode_space.h"
#include "platform/folders.h"
#include "platform/windows_command_line.h"

namespace kinst::codex {

namespace {

// reg.exe's nine arguments that write the trimmed key as a REG_SZ value
// under HKCU\Environment, replacing an earlier one.
std::vector<std::string> codex_api_key_arguments(std::string_view trimmed_key) {
  return {"ADD", "HKCU\\Environment", "/v", std::string(kCodexApiKeyVariable), "/t", "REG_SZ", "/d",
          std::string(trimmed_key), "/f"};
}

// reg.exe's command line carries every key a request passes, wherever the
// system folder lies (its path is at most MAX_PATH): a key's character takes
// at most two UTF-16 units there (a quote, or a backslash before one, is
// escaped; one beyond U+FFFF is a pair), and the rest of the line under a
// hundred.
constexpr std::size_t kLongestProgramPath = 260;
static_assert(kLongestProgramPath + 2 * kLongestSecret + 100 < kWindowsCommandLineLimit);

}  // namespace

std::expected<void, InstallError> store_codex_api_key(const InstallContext& ctx, Env& own_env, std::string_view api_key,
                                                      std::chrono::milliseconds limit) {
  const std::string_view key = trim_unicode_space(api_key);
  if (key.empty()) return {};
  // The key travels on reg's command line, so only the system's own reg.exe
  // may get it, never one that a user-writable tool folder or PATH offers.
  auto reg = system32_dir("reg.exe", ctx.env);
  if (!reg || !os::is_regular_file(*reg)) {
    return std::unexpected(make_install_error(InstallErrorCode::ToolMissing, kSystemToolNotFoundMessage));
  }
  auto run = ctx.run_program(*reg, codex_api_key_arguments(key), limit);
  if (!run) return std::unexpected(std::move(run.error()));
  if (!run->success) return std::unexpected(describe_npm_failure(kApiKeyWriteLabel, *run));
  os::broadcast_environment_change();
  // The guarded overlay: no setenv while other tasks run.
  own_env.set(kCodexApiKeyVariable, key);
  return {};
}

}  // namespace kinst::codex
