// Interim install context.
#include "installer/codex/cli_context.h"

#include "platform/utf8_path.h"

namespace kinst {

InstallContext make_install_context(AppHandle& app, Env& env, const Endpoints& endpoints,
                                    const http::TransportSettings& transport) {
  // Both callables start empty and are filled below; they capture env by reference, so the Env
  // passed in must outlive the returned context.
  InstallContext ctx{app, env, endpoints, transport, {}, {}};
  // Converts the program path to UTF-8 text for run_command, which runs it with env.
  ctx.run_program = [&env](const std::filesystem::path& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit) { return run_command(path_to_utf8(program), args, limit, env); };
  ctx.locate_tool = [&env](SystemTool tool) { return resolve_system_tool(tool, env); };
  return ctx;
}

}  // namespace kinst
