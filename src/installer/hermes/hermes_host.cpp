// The Hermes installer's host as the product runs it.
#include "installer/hermes/hermes_host.h"

#include "installer/hermes/base_folder.h"
#include "platform/utf8_path.h"

namespace kinst {

HermesHost make_hermes_host(const Env& env) {
  HermesHost host;
  host.run_program = [&env](const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::chrono::seconds timeout) {
    return run_command(path_to_utf8(program), args, timeout, env);
  };
  // Every lookup reads the environment and the folders afresh, so a tool
  // that an earlier stage installed is found by the next one.
  host.locate_tool = [&env](SystemTool tool) { return resolve_system_tool(tool, env); };
  host.base_folder = [&env] { return resolve_local_app_data(env); };
  host.endpoints = default_endpoints();
  host.carried_uv = carried_uv();
  return host;
}

HermesHost make_hermes_host(const InstallContext& ctx) {
  HermesHost host;
  host.run_program = [&ctx](const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::chrono::seconds timeout) { return ctx.run_program(program, args, timeout); };
  host.locate_tool = ctx.locate_tool;
  host.base_folder = [&ctx] { return resolve_local_app_data(ctx.env); };
  host.endpoints = ctx.endpoints;
  host.carried_uv = carried_uv();
  return host;
}

}  // namespace kinst
