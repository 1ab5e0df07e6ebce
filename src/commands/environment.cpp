/*
 * Runs the environment detection for the page. It checks the request argument, builds the
 * detector's configuration from the settings' environment and scales its time limits, then answers
 * the report or the detector's error record.
 */
#include "commands/environment.h"

#include "detector/detector.h"

namespace kinst {

CommandOutcome detect_environment(AppHandle&, const Json& args, const CommandSettings& settings) {
  constexpr std::string_view kCommand = "detect_environment";
  auto value = argument(args, kCommand, "request");
  if (!value) return std::unexpected(value.error());
  auto request = detector::read_detector_request(**value);
  if (!request) return std::unexpected(invalid_argument(kCommand, "request", request.error()));

  const Env& env = settings.env;
  detector::DetectorConfig config;
  config.tool_environment = detector::capture_tool_environment(env);
  // All three limits are multiplied by the same scale, so a scale of 2 doubles each of them.
  const int scale = settings.detection_limits_scale;
  config.tool_environment.command_timeout *= scale;
  config.network_timeout *= scale;
  config.total_timeout *= scale;
  config.request = std::move(*request);
  auto report = detector::run_detection(config, detector::system_detector_services(env));
  if (!report) return std::unexpected(detector::to_json(report.error()));
  return detector::to_json(*report);
}

}  // namespace kinst
