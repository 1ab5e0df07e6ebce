// The dependency host of a real run: programs through the runner, tools
// through the locator, and the user's own temporary folder.
#include "installer/dependencies/default_host.h"

#include <thread>

#include "platform/folders.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "process/runner.h"

namespace kinst::deps {

namespace {

// The user's temporary folder: TMP, else TEMP (the Windows order), else
// TMPDIR, else the system's default.
std::filesystem::path user_temp_dir(const Env& env) {
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    if (auto value = env.get(name); value && !value->empty()) return path_from_utf8(*value);
  }
  return os::temp_folder();
}

}  // namespace

DependencyHost make_dependency_host(const Env& env, LocateTool locate) {
  DependencyHost host;
  host.run_program = [&env](const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::chrono::seconds timeout) {
    return run_command(path_to_utf8(program), args, timeout, env);
  };
  host.locate_tool = std::move(locate);
  host.read_env = [&env](std::string_view name) { return env.get(name); };
  host.runtime_node_dir = [&env](const std::filesystem::path& home) { return runtime_node_dir(home, env); };
  host.temp_dir = [&env] { return user_temp_dir(env); };
  host.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  host.carried_git = carried_git_setup();
  return host;
}

}  // namespace kinst::deps
