// What an API key or a sign-in password costs the command it is handed, by
// its length: each command that takes one (the three installers and the
// sign-in) is called as the page calls it, from the text of the page's
// message to the command's answer, in a child process of its own, so that
// its peak memory (max RSS, or working set) and processor time are its own.
// The commands run in a home of their own with no program to find and every
// remote address a closed loopback port, so each ends early, as far as it
// gets with any key; the difference to the short key is what the key costs.
// Usage: secret_bench [command...]   (default: every command)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_measure.h"
#include "commands/registry.h"
#include "install_types.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "support/json.h"

using Clock = std::chrono::steady_clock;
using kinst::Json;
using kinst::bench::ChildReport;
using kinst::bench::in_child;
using kinst::bench::Measured;

namespace {

namespace fs = std::filesystem;

constexpr unsigned kTimeLimitSeconds = 120;
constexpr std::string_view kClosed = "https://127.0.0.1:1";

struct Length {
  const char* name;
  std::size_t characters;
};
// A short key, the longest a command takes, and two far past it.
const Length kLengths[] = {
    {"short", 24}, {"longest", kinst::kLongestSecret}, {"1 MiB", 1u << 20}, {"10 MiB", 10u << 20}};
const char* const kCommands[] = {"install_kestrune", "install_hermes", "install_codex", "login_tovrel"};
constexpr std::size_t kPieces = std::size(kCommands) * std::size(kLengths);

// The page's message for the command, with a secret of `characters` letters.
std::string message(std::string_view command, std::size_t characters) {
  const std::string secret(characters, 'k');
  if (command == "login_tovrel") return Json{{"request", {{"username", "alice"}, {"password", secret}}}}.dump();
  const std::string module(command.substr(std::string_view("install_").size()));
  return Json{{"request",
               {{"moduleId", module},
                {"apiKey", secret},
                {"modelId", "gpt-5.6-sol"},
                {"modelName", "GPT-5.6 Sol"},
                {"baseUrl", std::string(kClosed) + "/v1"},
                {"allowOverwrite", false}}}}
      .dump();
}

class Waiting final : public kinst::AnswerChannel {
 public:
  void resolve(Json value) override { settle(std::move(value), true); }
  void reject(Json value) override { settle(std::move(value), false); }
  std::pair<Json, bool> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return answer_.has_value(); });
    return {*answer_, resolved_};
  }

 private:
  void settle(Json value, bool resolved) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(value);
    resolved_ = resolved;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Json> answer_;
  bool resolved_ = false;
};

class QuietApp final : public kinst::AppHandle {
 public:
  bool emit(std::string_view, const Json&) override { return true; }
  void exit(int) override {}
};

// A home under `root` (made by the benchmark, which removes it at the end),
// every folder a command reads in it and empty.
kinst::Env empty_home(const fs::path& root) {
  const auto dir = [&root](const char* name) {
    fs::create_directories(root / name);
    return kinst::path_to_utf8(root / name);
  };
  return kinst::Env({{"HOME", dir("home")},
                     {"USERPROFILE", dir("home")},
                     {"LOCALAPPDATA", dir("home/AppData/Local")},
                     {"APPDATA", dir("home/AppData/Roaming")},
                     {"TEMP", dir("temp")},
                     {"TMP", dir("temp")},
                     {"TMPDIR", dir("temp")},
                     {"SystemRoot", dir("windows")},
                     {"ProgramFiles", dir("programs")},
                     {"PATH", dir("bin")}});
}

// In the child: the command called with the message, until its answer.
ChildReport run_piece(std::size_t piece, const fs::path& root) {
  const char* command = kCommands[piece / std::size(kLengths)];
  const Length& length = kLengths[piece % std::size(kLengths)];
  static kinst::Env env = empty_home(root);
  static kinst::CommandSettings settings;
  settings.env = env;
  for (std::string* address :
       {&settings.endpoints.account_base_url, &settings.endpoints.node_site_url, &settings.endpoints.github_api_url,
        &settings.endpoints.git_site_url, &settings.endpoints.npm_mirror_registry,
        &settings.endpoints.hermes_install_script_url, &settings.endpoints.hermes_pyproject_url,
        &settings.endpoints.python_builds_mirror_url, &settings.endpoints.hermes_repository_zip_url,
        &settings.endpoints.python_package_index_url}) {
    *address = kClosed;
  }
  settings.transport = kinst::http::TransportSettings{.no_proxy = true};
  const std::string text = message(command, length.characters);
  static QuietApp app;
  auto answer = std::make_shared<Waiting>();
  const auto t0 = Clock::now();
  auto args = kinst::parse_json_pruned(text, kinst::kJsonDepthLimit);
  ChildReport report;
  if (!args || !kinst::invoke_handler_with(app, kinst::Call{command, std::move(args->value), answer}, settings)) {
    std::snprintf(report.outcome, sizeof report.outcome, "not called");
    return report;
  }
  const auto [value, resolved] = answer->wait();
  report.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  report.bytes = text.size();
  const std::string code = value.is_object() && value.contains("code") && value["code"].is_string()
                               ? value["code"].get<std::string>()
                               : (resolved ? "resolved" : "rejected");
  std::snprintf(report.outcome, sizeof report.outcome, "%s", code.c_str());
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = kinst::bench::bench_arguments(argc, argv);
  if (const auto piece = kinst::bench::child_piece(argc, argv)) {
    // The home's folder comes after the piece's number.
    kinst::bench::report_and_exit(*piece < kPieces && args.size() == 2
                                      ? run_piece(*piece, kinst::path_from_utf8(args[1]))
                                      : ChildReport{});
  }
  const fs::path root =
      fs::temp_directory_path() / ("kinst-secret-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  const std::vector<std::string> home = {kinst::path_to_utf8(root)};
  const Measured floor = in_child(kPieces, kTimeLimitSeconds, home);
  std::printf("Peak: the child's own (maximum resident set, or working set); the floor, a child that calls nothing, "
              "is %.1f MiB.\n\n", floor.peak_mb);
  std::printf("%-18s %-8s %9s  %-26s %11s %10s %10s\n", "command", "secret", "message", "answer", "peak", "time", "cpu");
  bool ok = true;
  for (std::size_t piece = 0; piece < kPieces; ++piece) {
    const char* command = kCommands[piece / std::size(kLengths)];
    bool chosen = args.size() == 1;
    for (std::size_t i = 1; i < args.size(); ++i) chosen = chosen || args[i] == command;
    if (!chosen) continue;
    const char* length = kLengths[piece % std::size(kLengths)].name;
    const Measured m = in_child(piece, kTimeLimitSeconds, home);
    if (!m.ok) {
      std::printf("%-18s %-8s  %s\n", command, length, m.timed_out ? "not ended" : m.report.outcome);
      ok = false;
      continue;
    }
    std::printf("%-18s %-8s %9zu  %-26s %8.1f MiB %8.3f s %8.3f s\n", command, length, m.report.bytes,
                m.report.outcome, m.peak_mb, m.report.wall_ms / 1000.0, m.cpu_ms / 1000.0);
    std::fflush(stdout);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return ok ? 0 : 1;
}
