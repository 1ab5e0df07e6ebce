/*
 * Builds stage task ids, sends Hermes progress events and checks a Hermes install request.
 * report_stage_failure sends "failed" with the error's message and hands the error back, so a
 * caller can report and return in one statement. validate_hermes_request checks the API key length
 * first, so a key that is too long gets its own error rather than the generic one.
 */
#include "installer/hermes/stages.h"

#include "support/unicode_space.h"

namespace kinst::hermes {

std::string hermes_stage_task_id(std::string_view key) { return "stage-" + std::string(key); }

void emit_hermes_progress(EventSink& events, std::string_view task_id, std::string_view status, std::string_view message) {
  const ModuleInstallProgress progress{std::string(kHermesModuleId), std::string(task_id), std::string(status),
                                       std::string(message)};
  (void)events.emit(kModuleInstallProgressEvent, to_json(progress));
}

std::unexpected<InstallError> report_stage_failure(EventSink& events, std::string_view task_id, InstallError error) {
  emit_hermes_progress(events, task_id, "failed", error.message);
  return std::unexpected(std::move(error));
}

std::expected<void, InstallError> validate_hermes_request(const HermesInstallRequest& request) {
  if (auto length = check_api_key_length(request.apiKey); !length) return length;
  const std::string_view base_url = trim_unicode_space(request.baseUrl);
  const bool valid = request.moduleId == kHermesModuleId && !trim_unicode_space(request.modelId).empty() &&
                     !trim_unicode_space(request.modelName).empty() && base_url.starts_with("https://");
  if (!valid) return std::unexpected(make_install_error(InstallErrorCode::InvalidInstallRequest, kHermesInvalidRequestMessage));
  return {};
}

}  // namespace kinst::hermes
