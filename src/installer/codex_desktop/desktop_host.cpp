/*
 * Builds a DesktopHost whose two function objects forward to run_command and resolve_system_tool
 * over one environment, leaving the limits at their defaults.
 */
#include "installer/codex_desktop/desktop_host.h"

#include "platform/utf8_path.h"

namespace kinst::desktop {

DesktopHost make_desktop_host(const Env& env) {
  DesktopHost host;
  // Both lambdas capture env by reference, not by copy.
  host.run_program = [&env](const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
    return run_command(path_to_utf8(program), args, limit, env);
  };
  host.locate_tool = [&env](SystemTool tool) { return resolve_system_tool(tool, env); };
  return host;
}

}  // namespace kinst::desktop
