// The whole environment detection against its slowest single probe, with
// every tool answering (stand-ins that take a moment, as real tools do) and
// the ports free.  Usage: detector_bench STANDIN-PROGRAM [tool-delay-ms]
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "detector/detector.h"
#include "support/json.h"
#include "platform/utf8_path.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace kinst::detector;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: detector_bench STANDIN-PROGRAM [tool-delay-ms]\n");
    return 2;
  }
  const int delay_ms = argc > 2 ? std::atoi(argv[2]) : 100;
  const fs::path root = fs::temp_directory_path() / ("kinst-detector-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  for (const char* name : {"node", "npm", "git", "codex"}) fs::copy_file(argv[1], bin / name);
  kinst::Json scenario = {{"tools", {{"*", {{"stdout", "v1.2.3\n"}, {"sleepMs", delay_ms}}}}}};
  std::ofstream(root / "scenario.json") << scenario.dump();

  kinst::Env env(kinst::EnvEntries{{"HOME", kinst::path_to_utf8(root)},
                                   {"PATH", kinst::path_to_utf8(bin)},
                                   {"KINST_STANDIN_SCENARIO", kinst::path_to_utf8(root / "scenario.json")}});
  DetectorConfig config;
  config.tool_environment = capture_tool_environment(env);
  config.request.toolIds = {ToolId::Node, ToolId::Npm, ToolId::Git, ToolId::Codex};
  config.request.portTargets = {{PortTargetId::Kestrune, 47891}, {PortTargetId::Hermes, 47892}};
  const DetectorServices services = system_detector_services(env);

  constexpr int kRounds = 15;
  std::vector<double> whole, slowest;
  int unavailable = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    auto report = run_detection(config, services);
    whole.push_back(ms_since(t0));
    for (const auto& t : report->tools) unavailable += t.outcome.status != ProbeStatus::Available;
    for (const auto& p : report->ports) unavailable += p.outcome.status != ProbeStatus::Available;

    double worst = 0;
    for (const DetectorProbe& probe : build_probe_list(config.request)) {
      DetectorConfig single = config;
      single.request = DetectorRequest{};
      if (auto* tool = std::get_if<ToolId>(&probe)) single.request.toolIds = {*tool};
      if (auto* port = std::get_if<PortTarget>(&probe)) single.request.portTargets = {*port};
      auto s0 = Clock::now();
      (void)run_detection(single, services);
      worst = std::max(worst, ms_since(s0));
    }
    slowest.push_back(worst);
  }
  fs::remove_all(root);
  const double w = median(whole), s = median(slowest);
  std::printf("detection of 4 tools + 2 ports (tool delay %d ms): whole %.1f ms, slowest single probe %.1f ms, "
              "ratio %.2fx (%d probes not available)\n",
              delay_ms, w, s, w / s, unavailable);
  return unavailable == 0 ? 0 : 1;
}
