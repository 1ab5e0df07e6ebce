/*
 * Runs an environment detection: the request's tools, ports, network targets and directory targets
 * become one probe list, each probe runs on a thread of its own with at most max_concurrency at
 * once, and results come back through a shared mailbox into one slot per probe. At the run-wide
 * deadline every unfinished task is asked to stop and joined, and each empty slot becomes a
 * total-timeout failure of its kind, so the report holds one result per probe. After the probes,
 * the system information is read with a version query bounded by what is left of the budget, and
 * the run's duration is recorded. The deadline follows the clock given in DetectorServices.
 */
#include "detector/detector.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <list>
#include <thread>
#include <utility>

#include "detector/program_runner.h"
#include "platform/folders.h"
#include "platform/home_folder.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/unicode_space.h"

namespace kinst::detector {
namespace {

class SteadyClock final : public DetectorClock {
 public:
  // wait_until simply waits on the condition variable; an early or spurious wakeup returns to the
  // scheduling loop, which checks the mailbox and the deadline again.
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  time_point deadline) const override {
    cv.wait_until(lock, deadline);
  }
};

// Combines several lambdas into one visitor for std::visit over the probe and result variants.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Results travel from the probe tasks to the run through this box only.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable cv;
  // Pairs of probe index and result in delivery order; the index ties a result to its slot and to
  // its running task.
  std::deque<std::pair<std::size_t, ProbeResult>> delivered;
};

// One running probe: the stop source lets the deadline ask the probe to end, and the thread is
// joined before the entry is erased.
struct ProbeTask {
  std::size_t index = 0;
  kinst::StopSource stop;
  std::thread thread;
};

// The overflow test after each step cannot miss: the value before it is at most 4294967295, and
// ten times that plus 9 fits in 64 bits; "4294967296" is refused at its last digit, "4294967295"
// passes.
bool read_build_number(std::string_view piece, std::uint32_t& out) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

// One shared instance, built on first use and handed out to every caller.
const DetectorClock& steady_detector_clock() {
  static const SteadyClock clock;
  return clock;
}

ToolEnvironment capture_tool_environment(const Env& env) {
  ToolEnvironment out;
  // An absent PATH gives an empty search path; without a home folder extra_dirs is left at its
  // default.
  out.search_path = env.get("PATH").value_or("");
  out.home_dir = profile_home(env);
  if (out.home_dir) {
    // A home set but empty would make the folders under it relative to the
    // installer's current folder: only the others are searched.
    out.extra_dirs = tool_search_dirs(
        out.home_dir->empty() ? std::nullopt : std::optional(path_from_utf8(*out.home_dir)), env);
  }
  return out;
}

namespace {

// The installer's state folder and the executable's folder; neither can be
// determined without a home folder.
DirectoryTargets capture_directory_targets(const Env& env) {
  DirectoryTargets out;
  out.home_text = profile_home(env);
  auto paths = resolve_installer_paths(env);
  // Without installer paths only the home text is kept; the state folder and the executable's
  // folder stay unset.
  if (!paths) return out;
  out.user_config_root = paths->installer_state_dir;
  if (auto exe = os::current_executable_path(); exe && exe->has_parent_path()) {
    out.executable_parent = exe->parent_path();
  }
  return out;
}

}  // namespace

DetectorServices system_detector_services(const Env& env) {
  DetectorServices services;
  services.run_program = direct_program_runner(env);
  services.resolver = system_resolver();
  services.directories = capture_directory_targets(env);
  return services;
}

// The order is fixed: all tools, then ports, network targets and directory targets, each in
// request order; a probe's index in this list is its slot in the results.
std::vector<DetectorProbe> build_probe_list(const DetectorRequest& request) {
  std::vector<DetectorProbe> probes;
  for (ToolId id : request.toolIds) probes.emplace_back(id);
  for (const PortTarget& t : request.portTargets) probes.emplace_back(t);
  for (const NetworkTarget& t : request.networkTargets) probes.emplace_back(t);
  for (DirectoryTargetId id : request.directoryTargetIds) probes.emplace_back(id);
  return probes;
}

namespace {

// Builds a failed result of the probe's own kind, so a probe that threw or never finished still
// lands in its section of the report, with the flags that result carries set to false.
ProbeResult probe_failure(const DetectorProbe& probe, ProbeStatus status, std::string_view reason_code,
                          std::string_view message) {
  return std::visit(
      Overloaded{
          [&](ToolId id) -> ProbeResult { return tool_failure(id, status, message, reason_code); },
          [&](const PortTarget& t) -> ProbeResult {
            return PortProbeResult{t.id, t.port, failed(status, reason_code, message)};
          },
          [&](const NetworkTarget& t) -> ProbeResult {
            return network_failure(t, false, status, reason_code, message);
          },
          [&](DirectoryTargetId id) -> ProbeResult {
            return DirectoryProbeResult{id,    false, false, WritabilityEstimate::Unknown,
                                        failed(status, reason_code, message), std::nullopt};
          },
      },
      probe);
}

// A probe that throws becomes a ProbePanic failure, so its task still delivers a result and the
// scheduler never waits for one that is not coming.
ProbeResult run_probe_task(const DetectorProbe& probe, const ProbeFunction& run_probe, kinst::StopToken stop) {
  try {
    return run_probe(probe, std::move(stop));
  } catch (...) {
    const ReasonInfo& info = reason_info(ReasonCode::ProbePanic);
    return probe_failure(probe, info.status, info.code, info.message);
  }
}

}  // namespace

std::vector<std::optional<ProbeResult>> schedule_probes(const std::vector<DetectorProbe>& probes,
                                                        const ProbeFunction& run_probe, std::size_t max_concurrency,
                                                        std::chrono::milliseconds total_timeout,
                                                        const DetectorClock& clock) {
  std::vector<std::optional<ProbeResult>> slots(probes.size());
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < probes.size(); ++i) queue.push_back(i);
  const auto deadline = clock.now() + total_timeout;
  Mailbox mailbox;
  // A std::list, so the reference taken at emplace_back stays valid while other tasks are added or
  // erased.
  std::list<ProbeTask> running;
  // A limit of zero is raised to one; otherwise nothing would start and every slot would come back
  // empty as a timeout.
  max_concurrency = std::max<std::size_t>(max_concurrency, 1);

  auto start_next = [&] {
    while (running.size() < max_concurrency && !queue.empty()) {
      std::size_t index = queue.front();
      queue.pop_front();
      // The entry is added before its thread starts so the thread can capture its stop token; if
      // starting the thread throws, the entry is removed, the slot gets a ProbePanic failure at
      // once and the loop moves to the next queued probe.
      ProbeTask& task = running.emplace_back();
      task.index = index;
      try {
        // The probe is copied into the thread, while the mailbox and run_probe are shared by
        // reference; every thread is joined before schedule_probes returns.
        task.thread = std::thread([&mailbox, &run_probe, index, probe = probes[index],
                                   token = task.stop.get_token()] {
          ProbeResult result = run_probe_task(probe, run_probe, token);
          std::lock_guard lock(mailbox.mutex);
          mailbox.delivered.emplace_back(index, std::move(result));
          mailbox.cv.notify_all();
        });
      } catch (...) {
        running.pop_back();
        const ReasonInfo& info = reason_info(ReasonCode::ProbePanic);
        slots[index] = probe_failure(probes[index], info.status, info.code, info.message);
      }
    }
  };

  start_next();
  std::unique_lock lock(mailbox.mutex);
  while (!running.empty()) {
    // A delivered result is taken even when the deadline has passed.
    if (!mailbox.delivered.empty()) {
      // The result is handled with the lock released, so joining and starting further probes never
      // hold up other tasks' deliveries.
      auto [index, result] = std::move(mailbox.delivered.front());
      mailbox.delivered.pop_front();
      lock.unlock();
      auto it = std::find_if(running.begin(), running.end(), [&](const ProbeTask& t) { return t.index == index; });
      if (it != running.end()) {
        // The delivery was the thread's last step, so this join only waits for it to leave the
        // lock.
        it->thread.join();
        running.erase(it);
      }
      slots[index] = std::move(result);
      // Each finished probe frees a place, so start_next refills up to max_concurrency from the
      // queue.
      start_next();
      lock.lock();
      continue;
    }
    if (clock.now() >= deadline) {
      lock.unlock();
      // Every stop is requested before any join, so the tasks wind down together rather than one
      // after another.
      for (ProbeTask& task : running) task.stop.request_stop();
      // Every task ends before the run goes on; what they deliver now is late.
      for (ProbeTask& task : running) task.thread.join();
      running.clear();
      // The stopped tasks' slots, and those of probes still queued, stay empty here;
      // fill_timed_out_results turns them into timeouts.
      return slots;
    }
    // Wakes on a delivery, at the deadline or spuriously; each case goes back through the checks
    // above.
    clock.wait_until(lock, mailbox.cv, deadline);
  }
  return slots;
}

std::vector<ProbeResult> fill_timed_out_results(std::vector<std::optional<ProbeResult>> slots,
                                                const std::vector<DetectorProbe>& probes) {
  std::vector<ProbeResult> out;
  out.reserve(slots.size());
  const ReasonInfo& info = reason_info(ReasonCode::DetectorTotalTimeout);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) {
      out.push_back(std::move(*slots[i]));
    } else {
      // An empty slot, from a probe stopped at the deadline or never started, becomes a
      // DetectorTotalTimeout failure of its kind.
      out.push_back(probe_failure(probes[i], info.status, info.code, info.message));
    }
  }
  return out;
}

std::optional<BannerVersion> parse_version_banner(std::string_view output) {
  constexpr std::string_view kMarker = "Version ";
  std::size_t at = output.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  // For output "X [Version 10.0.19045.3803]\r\n" the rest is "10.0.19045.3803]\r\n"; trimming and
  // stripping the bracket leave "10.0.19045.3803".
  std::string_view rest = output.substr(at + kMarker.size());
  std::size_t next = rest.find(kMarker);
  // Only the text up to a second "Version " marker is read.
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  rest = trim_unicode_space(rest);
  auto bracket_or_cr = [](char c) { return c == '\r' || c == '[' || c == ']'; };
  while (!rest.empty() && bracket_or_cr(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && bracket_or_cr(rest.back())) rest.remove_suffix(1);

  std::string_view pieces = rest;
  std::size_t first_dot = pieces.find('.');
  // Fewer than two dots gives none: "10.0" has no third piece.
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::size_t second_dot = pieces.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  std::size_t third_end = pieces.find('.', second_dot + 1);
  // The third piece runs to the third dot or the end: "10.0.19045.3803" and "10.0.19045" both give
  // build 19045.
  std::string_view third = pieces.substr(second_dot + 1, third_end == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : third_end - second_dot - 1);
  BannerVersion out;
  // A third piece that is empty, holds anything but digits after an optional plus, or exceeds 32
  // bits gives none; the whole rest stays the version text.
  if (!read_build_number(third, out.build)) return std::nullopt;
  out.version = std::string(rest);
  return out;
}

namespace {

// The system information; a version query it runs is bounded by `limit`.
SystemInfo detect_system_info(const ProgramRunner& run_program, std::chrono::milliseconds limit) {
  // The OS identity is always returned; the banner only refines version and build, and without a
  // banner program or a runner the identity stands as it is.
  os::OsIdentity identity = os::os_identity();
  SystemInfo info{identity.os, identity.arch, identity.version, std::nullopt};
  std::optional<std::filesystem::path> program = os::version_banner_program();
  if (!program || !run_program) return info;
  ProgramRun run{*program, {"/C", "ver"}, std::nullopt, limit};
  // The query gets a default-made token rather than one tied to the probes, so only the limit
  // bounds it.
  auto output = run_program(run, kinst::StopToken());
  if (!output) return info;  // exit code is not looked at, only the banner
  if (auto banner = parse_version_banner(output->stdout_bytes)) {
    info.version = std::move(banner->version);
    info.build = banner->build;
  }
  return info;
}

}  // namespace

std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  // Zero or negative elapsed time gives 0; the rest truncates to whole milliseconds, so 1.9 ms
  // gives 1.
  if (elapsed.count() <= 0) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<std::uint64_t>(ms);
}

std::expected<EnvironmentReport, DetectorCommandError> run_detection(const DetectorConfig& config,
                                                                     const DetectorServices& services) {
  // An invalid request returns its error before the clock is read or any probe starts.
  if (auto error = validate_detector_request(config.request)) return std::unexpected(std::move(*error));
  // services.clock must be set; it is dereferenced without a check.
  const DetectorClock& clock = *services.clock;
  const auto started = clock.now();

  const std::vector<DetectorProbe> probes = build_probe_list(config.request);
  // Each task works on its own copies of the settings.
  ProbeFunction run_probe = [config, &services](const DetectorProbe& probe, kinst::StopToken stop) -> ProbeResult {
    // services is shared by reference with every task; schedule_probes joins them all before
    // returning, so it outlives their use.
    return std::visit(
        Overloaded{
            [&](ToolId id) -> ProbeResult {
              return probe_tool(id, config.tool_environment, services.run_program, stop);
            },
            [&](const PortTarget& t) -> ProbeResult { return probe_port(t); },
            [&](const NetworkTarget& t) -> ProbeResult {
              return probe_network(t, config.network_timeout, services.resolver, stop);
            },
            [&](DirectoryTargetId id) -> ProbeResult { return probe_directory(id, services.directories); },
        },
        probe);
  };

  auto slots = schedule_probes(probes, run_probe, config.max_concurrency, config.total_timeout, clock);
  EnvironmentReport report;
  // Results are split into the report's four lists by kind, each keeping probe-list order.
  for (ProbeResult& result : fill_timed_out_results(std::move(slots), probes)) {
    std::visit(Overloaded{
                   [&](ToolProbeResult& r) { report.tools.push_back(std::move(r)); },
                   [&](PortProbeResult& r) { report.ports.push_back(std::move(r)); },
                   [&](NetworkProbeResult& r) { report.network.push_back(std::move(r)); },
                   [&](DirectoryProbeResult& r) { report.directories.push_back(std::move(r)); },
               },
               result);
  }

  // The version query stays inside the run's budget, with at least a second
  // so a slow probe never costs the system information outright.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + config.total_timeout - clock.now());
  // With a 30 s budget of which 29.5 s are spent, left is 500 ms and the limit rises to 1000 ms;
  // with 20 s left and a 10 s command timeout, it is 10 s.
  auto limit = std::clamp(left, std::chrono::milliseconds(1000), config.tool_environment.command_timeout);
  if (config.tool_environment.command_timeout < std::chrono::milliseconds(1000)) {
    // A command timeout under a second is used as it stands, so the one-second floor never lifts
    // the query above the per-command limit.
    limit = config.tool_environment.command_timeout;
  }
  report.system = detect_system_info(services.run_program, limit);
  // The duration covers the probes and the version query together.
  report.durationMs = whole_milliseconds(clock.now() - started);
  return report;
}

}  // namespace kinst::detector
