// One program that plays whichever tool it is named: copy or link it as
// "npm", "node", "git.exe", "reg.exe", ... and it acts by the rules of a
// scenario file for that name, then logs the call.
//
// Scenario file: the path in KINST_STANDIN_SCENARIO, else
// "standin-scenario.json" in the folder the program was started from.
//   {
//     "log": "/abs/path/calls.jsonl",         (else KINST_STANDIN_LOG; else no log)
//     "tools": {
//       "npm": [ rule, rule, ... ],            (first rule whose condition holds)
//       "node": rule,                          (a single rule)
//       "*": rule                              (any other name)
//     }
//   }
// The tool is looked up by the program's file name ("npm.cmd"), then by that
// name without its extension ("npm"), then "*".  No rule: exit 0 silently.
//
// A rule (every field optional; actions run in this order):
//   "args": [..]         condition: the arguments are exactly these
//   "argsPrefix": [..]   condition: the arguments begin with these
//   "argsContain": [..]  condition: each of these is one of the arguments
//   "whenExists": "/abs/path"    condition: the file exists (so one tool's
//   "unlessExists": "/abs/path"  run can change what a later one answers)
//   "installStage": key  condition: the last argument runs the Hermes install
//                        script's stage `key` (-Stage 'key')
//   "mirror": kind       condition: the mirror statements before the install
//                        script: "none", "python-builds", "python-packages"
//                        or "npm-packages"
//   "files": {"/abs/path": "content"}   files to create (folders made)
//   "printArgs": true    each argument on its own line to standard output
//   "printEnv": ["PATH"] "NAME=value" lines to standard output ("NAME" unset: "NAME!")
//   "stdout", "stderr": text;  "stdoutHex", "stderrHex": raw bytes ("ff fe 41")
//   "repeat": N          the stdout/stderr texts are written N times
//   "grandchild": {"sleepMs": N, "ownGroup": false, "startedMarker": "/abs/path"}
//                        leave a process behind that holds the output open for
//                        N ms (ownGroup: in a session of its own, out of reach
//                        of a group kill); it first writes its process id to
//                        the started marker
//   "printHidden": true  "console-window=0|1 error-mode=N" to standard output
//                        (Windows: whether the process got a console window,
//                        and the error mode it inherited)
//   "setEvents": [N, ..]  Windows: sets the events under these handle values
//                        (the parent's, if they were inherited)
//   "expandArchive": true  act as PowerShell's Expand-Archive: unpack the
//                        -LiteralPath zip of the -Command script into its
//                        -DestinationPath; an entry that would leave the
//                        destination refuses the archive (exit 1)
//   "standins": ["/abs/path/hermes.exe"]  copies of this program placed there
//                        to play that tool afterwards
//   "repositoryDownload": true  act as the Hermes repository download script
//                        of the -Command text: fetch its archive address,
//                        unpack (refusing entries that leave the target),
//                        stage, swap with the old tree kept as a backup
//                        until the new one stands, and clean up; a failure
//                        prints its message to standard error (exit 1)
//   "installSelf": "/abs/path"  put this program there (npm installing a tool)
//   "registryView": {...}  npm asking a registry for a package's published
//                        version (standin/npm_registry.h)
//   "gatewayRun": {...}, "gatewayStatus": true, "gatewayStop": true,
//   "callScript": true   the agent's gateway and the interpreter that runs
//                        its script (standin/agent_gateway.h)
//   "sleepMs": N         pause before exiting
//   "exit": N            exit code (default 0)
//   "signal": N          POSIX only: end by this signal instead of exiting
//
// Log: one JSON object per line, {"tool": name, "args": [...], "pid": N},
// appended.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/env.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/utf8_path.h"
#include "standin/agent_gateway.h"
#include "standin/hidden_state.h"
#include "standin/npm_registry.h"
#include "standin/powershell.h"
#include "support/json.h"

namespace fs = std::filesystem;
using kinst::Json;

namespace {

std::optional<Json> read_json_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  Json value = Json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string hex_bytes(const std::string& hex) {
  std::string out;
  int high = -1;
  for (const char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

bool rule_applies(const Json& rule, const std::vector<std::string>& args) {
  const std::string command = args.empty() ? std::string() : args.back();
  if (rule.contains("installStage") && install_script_stage(command) != rule["installStage"].get<std::string>()) {
    return false;
  }
  if (rule.contains("mirror") && install_script_mirror(command) != rule["mirror"].get<std::string>()) return false;
  if (rule.contains("args") && rule["args"].get<std::vector<std::string>>() != args) return false;
  if (rule.contains("argsPrefix")) {
    const auto prefix = rule["argsPrefix"].get<std::vector<std::string>>();
    if (prefix.size() > args.size() || !std::equal(prefix.begin(), prefix.end(), args.begin())) return false;
  }
  if (rule.contains("argsContain")) {
    for (const auto& want : rule["argsContain"]) {
      if (std::find(args.begin(), args.end(), want.get<std::string>()) == args.end()) return false;
    }
  }
  if (rule.contains("whenExists") && !fs::exists(kinst::path_from_utf8(rule["whenExists"].get<std::string>()))) {
    return false;
  }
  if (rule.contains("unlessExists") && fs::exists(kinst::path_from_utf8(rule["unlessExists"].get<std::string>()))) {
    return false;
  }
  return true;
}

std::optional<Json> pick_rule(const Json& scenario, const std::string& name, const std::vector<std::string>& args) {
  if (!scenario.contains("tools")) return std::nullopt;
  const Json& tools = scenario["tools"];
  const std::string stem = kinst::path_to_utf8(kinst::path_from_utf8(name).stem());
  for (const std::string& key : {name, stem, std::string("*")}) {
    if (!tools.contains(key)) continue;
    const Json& entry = tools[key];
    if (entry.is_object()) return rule_applies(entry, args) ? std::optional<Json>(entry) : std::nullopt;
    for (const Json& rule : entry) {
      if (rule_applies(rule, args)) return rule;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void write_all(std::FILE* stream, const std::string& bytes, long repeat) {
  for (long i = 0; i < repeat; ++i) std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

void log_call(const Json& scenario, const std::string& name, const std::vector<std::string>& args) {
  std::string log;
  if (scenario.contains("log")) {
    log = scenario["log"].get<std::string>();
  } else if (auto env = kinst::process_env().get("KINST_STANDIN_LOG")) {
    log = *env;
  }
  if (log.empty()) return;
  const std::string line =
      Json{{"tool", name}, {"args", args}, {"pid", kinst::os::current_process_id()}}.dump() + "\n";
  // One write per line in append mode, so calls of parallel runs never mix.
  std::ofstream(kinst::path_from_utf8(log), std::ios::binary | std::ios::app) << line;
}

// Copies of this program under other names (links where the system allows),
// so that a later step finds them and they play their part.
void place_copies(const Json& paths) {
  for (const Json& path : paths) standin::install_self(kinst::path_from_utf8(path.get<std::string>()));
}

void spawn_grandchild(const Json& spec) {
  auto self = kinst::os::current_executable_path();
  if (!self) return;
  kinst::os::ProcessSpec child;
  child.program = *self;
  child.args = {"--standin-hold", std::to_string(spec.value("sleepMs", 10'000)), spec.value("startedMarker", "")};
  child.capture_output = false;  // inherits our output: the point of it
  if (spec.value("ownGroup", false)) child.creation_flags = kinst::os::kCreateNoWindow;
  if (auto started = kinst::os::start_process(child)) started->detach();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> argument_list = kinst::os::program_arguments(argc, argv);
  if (argument_list.size() == 4 && argument_list[1] == "--standin-hold") {
    // The started marker tells a test which process to watch, and that it
    // ran before whatever the test does next.
    if (const std::string& started = argument_list[3]; !started.empty()) {
      (void)kinst::os::write_file_atomically(kinst::path_from_utf8(started),
                                             std::to_string(kinst::os::current_process_id()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argument_list[2])));
    return 0;
  }
  const fs::path invoked = kinst::path_from_utf8(argument_list.empty() ? "standin" : argument_list[0]);
  // A batch wrapper (how a stand-in plays "npm.cmd" on Windows) names the tool.
  const std::string name =
      kinst::process_env().get("KINST_STANDIN_NAME").value_or(kinst::path_to_utf8(invoked.filename()));
  const std::vector<std::string> args(argument_list.begin() + (argument_list.empty() ? 0 : 1), argument_list.end());

  fs::path scenario_path = invoked.parent_path() / "standin-scenario.json";
  if (auto env = kinst::process_env().get("KINST_STANDIN_SCENARIO")) scenario_path = kinst::path_from_utf8(*env);
  const Json scenario = read_json_file(scenario_path).value_or(Json::object());
  log_call(scenario, name, args);

  const std::optional<Json> rule = pick_rule(scenario, name, args);
  if (!rule) return 0;
  const Json& r = *rule;

  if (r.contains("files")) {
    for (const auto& [path, content] : r["files"].items()) {
      const fs::path file = kinst::path_from_utf8(path);
      std::error_code ec;
      fs::create_directories(file.parent_path(), ec);
      std::ofstream(file, std::ios::binary) << content.get<std::string>();
    }
  }
  if (r.value("printArgs", false)) {
    for (const std::string& arg : args) std::fprintf(stdout, "%s\n", arg.c_str());
  }
  if (r.contains("printEnv")) {
    for (const auto& n : r["printEnv"]) {
      const std::string var = n.get<std::string>();
      const auto value = kinst::process_env().get(var);
      std::fprintf(stdout, "%s\n", value ? (var + "=" + *value).c_str() : (var + "!").c_str());
    }
  }
  if (r.value("printHidden", false)) std::fprintf(stdout, "%s\n", hidden_state().c_str());
  if (r.contains("setEvents")) {
    for (const auto& h : r["setEvents"]) set_parent_event(h.get<std::uint64_t>());
  }
  const long repeat = r.value("repeat", 1L);
  if (r.contains("stdout")) write_all(stdout, r["stdout"].get<std::string>(), repeat);
  if (r.contains("stdoutHex")) write_all(stdout, hex_bytes(r["stdoutHex"].get<std::string>()), repeat);
  if (r.contains("stderr")) write_all(stderr, r["stderr"].get<std::string>(), repeat);
  if (r.contains("stderrHex")) write_all(stderr, hex_bytes(r["stderrHex"].get<std::string>()), repeat);
  std::fflush(stdout);
  if (r.contains("grandchild")) spawn_grandchild(r["grandchild"]);
  if (r.contains("standins")) place_copies(r["standins"]);
  if (r.contains("installSelf")) standin::install_self(kinst::path_from_utf8(r["installSelf"].get<std::string>()));
  const fs::path gateway_state = scenario_path.parent_path() / "gateway-state";
  if (r.value("gatewayStatus", false)) {
    standin::print_gateway_status(gateway_state);
    std::fflush(stdout);
  }
  if (r.value("gatewayStop", false)) {
    if (int failed = standin::stop_gateways(gateway_state)) return failed;
  }
  if (r.contains("registryView")) return standin::view_published_version(r["registryView"], args);
  if (r.contains("gatewayRun")) return standin::run_gateway(r["gatewayRun"], args, gateway_state);
  if (r.value("callScript", false)) return standin::call_script(args);
  if (r.value("expandArchive", false)) {
    if (int failed = run_expand_archive(args.empty() ? std::string() : args.back())) return failed;
  }
  if (r.value("repositoryDownload", false)) {
    if (int failed = run_repository_download(args.empty() ? std::string() : args.back())) return failed;
  }
  if (r.contains("sleepMs")) std::this_thread::sleep_for(std::chrono::milliseconds(r["sleepMs"].get<long>()));
#ifndef _WIN32
  if (r.contains("signal")) {
    std::signal(r["signal"].get<int>(), SIG_DFL);
    std::raise(r["signal"].get<int>());
  }
#endif
  std::fflush(nullptr);
  return r.value("exit", 0);
}
