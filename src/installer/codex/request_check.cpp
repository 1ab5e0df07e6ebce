// Codex install request check.
#include "installer/codex/request_check.h"

#include "support/unicode_space.h"

namespace kinst::codex {

namespace {

// C0 controls (NUL among them), DEL and the C1 controls (U+0080..U+009F,
// two bytes in UTF-8 led by 0xC2).
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

}  // namespace

std::expected<void, InstallError> validate_codex_request(const CodexInstallRequest& request) {
  if (auto length = check_api_key_length(request.apiKey); !length) return length;
  const std::string_view base_url = trim_unicode_space(request.baseUrl);
  // The key travels on reg's command line and in the environment, where a
  // NUL would cut it short and a line break would end the command; white
  // space around it is trimmed before it is stored.
  const std::string_view key = trim_unicode_space(request.apiKey);
  const bool valid = request.moduleId == "codex" && !trim_unicode_space(request.modelId).empty() &&
                     !trim_unicode_space(request.modelName).empty() && base_url.starts_with("https://") &&
                     !holds_control_character(key);
  if (!valid) return std::unexpected(make_install_error(InstallErrorCode::InvalidInstallRequest, kInvalidCodexRequestMessage));
  return {};
}

std::string_view without_trailing_slashes(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return base_url;
}

}  // namespace kinst::codex
