// Codex install request check.
#include "installer/codex/request_check.h"

#include "support/unicode_space.h"

namespace kinst::codex {

std::expected<void, InstallError> validate_codex_request(const CodexInstallRequest& request) {
  const std::string_view base_url = trim_unicode_space(request.baseUrl);
  const bool valid = request.moduleId == "codex" && !trim_unicode_space(request.modelId).empty() &&
                     !trim_unicode_space(request.modelName).empty() && base_url.starts_with("https://");
  if (!valid) return std::unexpected(make_install_error(InstallErrorCode::InvalidInstallRequest, kInvalidCodexRequestMessage));
  return {};
}

std::string_view without_trailing_slashes(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return base_url;
}

}  // namespace kinst::codex
