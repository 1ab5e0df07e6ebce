// A fake system for the dependency installers: a temporary folder with the
// environment pointing into it, tools that the test places, a scripted
// program runner that logs its calls, and recorded pauses; handed to the
// installers as their install context and options.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "installer/dependencies/options.h"
#include "installer/stages.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "support/files.h"
#include "support/recording_app.h"

namespace kinst::testing {

struct RunCall {
  std::string program;  // file name only
  std::vector<std::string> args;
  std::chrono::milliseconds timeout;
};

inline CommandOutput exited(int code, std::string out = {}, std::string err = {}) {
  return CommandOutput{std::move(out), std::move(err), code, code == 0};
}

// What one scripted program does when it is run.
using FakeProgram = std::function<std::expected<CommandOutput, InstallError>(const RunCall&)>;

// A program that exits with `code` after writing `out`, however it is run.
inline FakeProgram always_exits(int code, std::string out = {}) {
  return [code, out = std::move(out)](const RunCall&) -> std::expected<CommandOutput, InstallError> {
    return exited(code, out);
  };
}

struct FakeSystem {
  TempDir dir;
  Env env;
  RecordingApp app;
  // Tools the locator finds.
  std::map<SystemTool, std::filesystem::path> tools;
  // What a run of a program (by file name) does; unscripted programs exit 0.
  std::map<std::string, FakeProgram> programs;
  std::vector<RunCall> calls;
  std::vector<std::chrono::milliseconds> pauses;
  std::mutex mutex;
  Endpoints endpoints;
  http::TransportSettings transport{.no_proxy = true};
  Payload carried_git;
  std::string node_sha256;
  // Downloads give up sooner than the product's.
  dependencies::TimeLimits limits{.request = std::chrono::seconds(5)};

  FakeSystem() {
    env.set("USERPROFILE", (dir.path() / "home").string());
    env.set("TMP", temp().string());
    std::filesystem::create_directories(temp());
  }
  std::filesystem::path home() const { return dir.path() / "home"; }
  std::filesystem::path temp() const { return dir.path() / "tmp"; }
  std::filesystem::path runtime_dir() const { return home() / "AppData/Local/KestruneInstaller/runtime/node-v22.19.0-win-x64"; }
  std::filesystem::path place_tool(SystemTool tool, const std::string& name) {
    auto path = dir.path() / "bin" / name;
    write_file(path);
    tools[tool] = path;
    return path;
  }
  std::vector<std::string> programs_run() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.program);
    return names;
  }

  // The hooks read the tools, programs and calls as they run; the endpoints
  // and transport are taken as they are now.
  InstallContext context() {
    return InstallContext{
        .events = app,
        .env = env,
        .endpoints = endpoints,
        .transport = transport,
        .run_program = [this](const std::filesystem::path& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds timeout) -> std::expected<CommandOutput, InstallError> {
          RunCall call{program.filename().string(), args, timeout};
          FakeProgram behaviour;
          {
            std::lock_guard lock(mutex);
            calls.push_back(call);
            auto it = programs.find(call.program);
            if (it != programs.end()) behaviour = it->second;
          }
          if (behaviour) return behaviour(call);
          return exited(0);
        },
        .locate_tool = [this](SystemTool tool) -> std::expected<std::filesystem::path, InstallError> {
          auto it = tools.find(tool);
          if (it == tools.end() || !std::filesystem::exists(it->second)) {
            return std::unexpected(make_install_error(InstallErrorCode::ToolMissing, kSystemToolNotFoundMessage));
          }
          return it->second;
        },
        .pause =
            [this](std::chrono::milliseconds ms) {
              std::lock_guard lock(mutex);
              pauses.push_back(ms);
            },
    };
  }
  dependencies::InstallOptions options() const {
    return {.carried_git = carried_git, .node_archive_sha256 = node_sha256, .limits = limits};
  }
};

}  // namespace kinst::testing
