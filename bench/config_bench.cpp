// The config stage of a Kestrune install on a 1 MiB kestrune.json: the one
// read (and parse) of the command, the config stage's second look at the
// bytes (unchanged, so no second parse), then the merge, the port and the
// token (the file has none) in one atomic write, flushed to disk.  Also the
// parse alone.
// Usage: config_bench [folder]  (default: the system's temporary folder)
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_request.h"
#include "installer/config/config_files.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/config_stage.h"
#include "support/json5.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// A hand-kept file grown large: many providers with model lists, comments,
// unquoted names, trailing commas, a little non-ASCII text.
std::string large_config(std::size_t size) {
  std::string out = "// kestrune settings\n{\n  gateway: {port: 18789, bind: 'loopback'},\n  models: {providers: {\n";
  for (int p = 0; out.size() < size; ++p) {
    out += "    provider" + std::to_string(p) + ": {\n      baseUrl: 'https://p" + std::to_string(p) +
           ".example/v1', apiKey: 'sk-" + std::string(40, 'k') + "',\n      api: 'openai-completions',\n      models: [\n";
    for (int m = 0; m < 12; ++m) {
      out += "        {id: 'model-" + std::to_string(m) + "', name: \"模型 " + std::to_string(m) +
             "\", contextWindow: 128000, maxTokens: 8192, cost: {input: 0.15, output: 0.6}, reasoning: false,},\n";
    }
    out += "      ],\n    },\n";
  }
  out += "  }},\n  agents: {defaults: {workspace: '~/work'}},\n}\n";
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) / "kinst-config-bench";
  fs::remove_all(folder);
  const fs::path config = folder / ".kestrune" / "kestrune.json";
  const std::string original = large_config(1u << 20);
  const auto request = kinst::bench::bench_request<kinst::KestruneInstallRequest>("kestrune");

  constexpr int kRounds = 30;
  std::vector<double> stage_ms;
  std::vector<double> parse_ms;
  std::vector<double> cpu_ms;    // processor time of the stage (waits for the disk excluded)
  std::vector<double> read_ms;   // the read and parse
  std::vector<double> write_ms;  // merge, port, token, serialise, atomic write
  for (int round = 0; round < kRounds; ++round) {
    fs::create_directories(config.parent_path());
    std::ofstream(config, std::ios::binary | std::ios::trunc) << original;

    const std::clock_t cpu0 = std::clock();
    auto t0 = Clock::now();
    kinst::kestrune::KestruneConfigFile existing = kinst::kestrune::load_kestrune_config(config);
    auto t1 = Clock::now();
    // The config stage looks at the file again (npm may have written it).
    existing = kinst::kestrune::reload_kestrune_config(config, std::move(existing));
    auto written = kinst::kestrune::write_installed_kestrune_config(config, std::move(existing), request, 18790);
    auto t2 = Clock::now();
    cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC);
    if (!written) {
      std::fprintf(stderr, "config stage failed: %s\n", written.error().message.c_str());
      return 1;
    }
    stage_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    read_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    write_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());

    t0 = Clock::now();
    auto parsed = kinst::parse_json5(original);
    t1 = Clock::now();
    if (!parsed) return 1;
    parse_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::printf("kestrune.json of %zu bytes, %d rounds\n", original.size(), kRounds);
  std::printf("config stage (read, merge, port, token, one atomic write): median %.1f ms, best %.1f ms\n",
              median(stage_ms), *std::min_element(stage_ms.begin(), stage_ms.end()));
  std::printf("  processor time: median %.1f ms, best %.1f ms\n", median(cpu_ms),
              *std::min_element(cpu_ms.begin(), cpu_ms.end()));
  std::printf("  of which read+parse %.1f ms, second look and merge to written file %.1f ms (medians)\n", median(read_ms),
              median(write_ms));
  std::printf("JSON5 parse alone: median %.1f ms (%.0f MB/s)\n", median(parse_ms),
              original.size() / 1e3 / median(parse_ms));
  std::printf("stage / parse: %.1fx\n", median(stage_ms) / median(parse_ms));
  fs::remove_all(folder);
  return 0;
}
