#include "detector/program_runner.h"

#include "platform/processes.h"
#include "platform/system.h"
#include "process/output_readers.h"
#include "process/runner.h"

namespace kinst::detector {
namespace {

using Clock = std::chrono::steady_clock;

EnvEntries with_path(const Env& env, const std::string& path) {
  EnvEntries entries = env.entries();
  bool replaced = false;
  for (auto& [name, value] : entries) {
    if (env_name_equal(name, "PATH")) {
      value = path;
      replaced = true;
    }
  }
  if (!replaced) entries.emplace_back("PATH", path);
  return entries;
}

}  // namespace

ProgramRunner direct_program_runner(Env env) {
  return [env](const ProgramRun& run, kinst::StopToken stop) -> std::expected<ProgramOutput, ProgramRunFailure> {
    try {
      os::ProcessSpec spec;
      spec.program = run.program;
      spec.args = run.args;
      if (run.path_env) spec.environment = with_path(env, *run.path_env);
      configure_hidden_process(spec);
      auto child = os::start_process(spec);
      if (!child) {
        return std::unexpected(os::classify_system_error(child.error()) == os::ErrorClass::PermissionDenied
                                   ? ProgramRunFailure::PermissionDenied
                                   : ProgramRunFailure::StartFailed);
      }
      const std::uint32_t pid = child->id();
      const Clock::time_point deadline = Clock::now() + run.timeout;
      OutputReaders readers(child->stdout_pipe(), child->stderr_pipe());
      auto end_tree = [&] {
        os::kill_process_tree(pid, std::chrono::seconds(3));
        readers.abort();
      };
      // Cancellation ends the tree at once; the waits below then return.
      kinst::StopCallback on_stop(stop, [pid] { os::kill_process_tree(pid, std::chrono::seconds(3)); });

      auto exited = child->wait_until(deadline);
      if (stop.stop_requested()) {
        end_tree();
        return std::unexpected(ProgramRunFailure::Cancelled);
      }
      if (!exited) {
        end_tree();
        return std::unexpected(ProgramRunFailure::StartFailed);
      }
      if (!*exited || !readers.wait_for_end(deadline)) {
        end_tree();
        return std::unexpected(ProgramRunFailure::TimedOut);
      }
      return ProgramOutput{**exited, readers.take(0), readers.take(1)};
    } catch (const std::exception&) {
      return std::unexpected(ProgramRunFailure::StartFailed);
    }
  };
}

}  // namespace kinst::detector
