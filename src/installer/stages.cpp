// The real install context and the closing event of a failed run.
#include "installer/stages.h"

#include <thread>

namespace kinst {

InstallContext make_install_context(EventSink& events, const Env& env, const Endpoints& endpoints,
                                    const http::TransportSettings& transport, const SecretMask& secrets) {
  return InstallContext{
      .events = events,
      .env = env,
      .endpoints = endpoints,
      .transport = transport,
      .run_program = command_runner(env, secrets),
      .locate_tool = [&env](SystemTool tool) { return resolve_system_tool(tool, env); },
      .pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
      .secrets = secrets,
  };
}

FailureProgress failed_with_error_message(const InstallError& error) { return {"failed", error.message}; }

void report_run_failure(EventSink& events, const ProgressPolicy& policy, const InstallError& error) {
  const FailureProgress progress = policy.failure(error);
  policy.send(events, kInstallTaskId, progress.status, progress.message);
}

}  // namespace kinst
