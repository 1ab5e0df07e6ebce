// One detection run: validate the request, run its probes (at most four at a
// time, each as a task of its own) under a total time limit, turn every probe
// that did not deliver in time into a timeout entry, add the system
// information and assemble the report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include "support/stop_token.h"
#include <variant>
#include <vector>

#include "detector/directory.h"
#include "detector/network.h"
#include "detector/tool.h"
#include "detector/types.h"
#include "platform/env.h"

namespace kinst::detector {

// Time as the scheduler sees it; tests drive it by hand.
class DetectorClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~DetectorClock() = default;
  virtual time_point now() const = 0;
  // Waits on `cv` (whose mutex `lock` holds) until it is notified or the
  // deadline may have passed; the caller checks again either way.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          time_point deadline) const = 0;
};

// The steady clock of the system.
const DetectorClock& steady_detector_clock();

using DetectorProbe = std::variant<ToolId, PortTarget, NetworkTarget, DirectoryTargetId>;
using ProbeResult = std::variant<ToolProbeResult, PortProbeResult, NetworkProbeResult, DirectoryProbeResult>;

struct DetectorConfig {
  DetectorRequest request;
  ToolEnvironment tool_environment;
  std::chrono::milliseconds network_timeout{std::chrono::seconds(3)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(10)};
  std::size_t max_concurrency = 4;
};

// What a run needs of the world beyond its settings.
struct DetectorServices {
  ProgramRunner run_program;
  Resolver resolver;
  DirectoryTargets directories;
  const DetectorClock* clock = &steady_detector_clock();
};

ToolEnvironment capture_tool_environment(const Env& env);

// The services of a real run: direct child processes, the system resolver.
DetectorServices system_detector_services(const Env& env);

std::vector<DetectorProbe> build_probe_list(const DetectorRequest& request);

// The body of one probe task: the probe's answer, or a "PROBE_PANIC" record
// when it ends abnormally.
using ProbeFunction = std::function<ProbeResult(const DetectorProbe&, kinst::StopToken)>;

// Runs the probes, at most `max_concurrency` at once, collecting results in
// the order tasks finish until all delivered or the deadline passed; then
// cancels what still runs, waits for it to end and drops what it delivers.
// One slot per probe, empty where nothing was delivered in time.
std::vector<std::optional<ProbeResult>> schedule_probes(const std::vector<DetectorProbe>& probes,
                                                        const ProbeFunction& run_probe, std::size_t max_concurrency,
                                                        std::chrono::milliseconds total_timeout,
                                                        const DetectorClock& clock);

std::vector<ProbeResult> fill_timed_out_results(std::vector<std::optional<ProbeResult>> slots,
                                                const std::vector<DetectorProbe>& probes);

// The Windows version from the "ver" banner of the command interpreter.
struct BannerVersion {
  std::string version;
  std::uint32_t build = 0;
};
std::optional<BannerVersion> parse_version_banner(std::string_view output);

// Whole milliseconds, capped at the largest unsigned 64-bit value.
std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed);

std::expected<EnvironmentReport, DetectorCommandError> run_detection(const DetectorConfig& config,
                                                                     const DetectorServices& services);

}  // namespace kinst::detector
