/*
 * Builds a ProgramRunner that runs each requested program directly as a hidden child. It uses the
 * run's timeout and the caller's stop token and maps child-run failures onto ProgramRunFailure.
 */
#include "detector/program_runner.h"

#include "platform/processes.h"
#include "platform/system.h"
#include "process/child_run.h"
#include "process/runner.h"

namespace kinst::detector {

ProgramRunner direct_program_runner(Env env) {
  // The closure captures `env` by value, so it stays valid after the caller's Env is gone.
  return [env](const ProgramRun& run, kinst::StopToken stop) -> std::expected<ProgramOutput, ProgramRunFailure> {
    try {
      os::ProcessSpec spec;
      spec.program = run.program;
      spec.args = run.args;
      // A child gets an explicit environment, env's entries with the requested search path, only
      // when the run asks for one.
      if (run.path_env) spec.environment = with_search_path(env.entries(), *run.path_env);
      configure_hidden_process(spec);
      // A version run that cannot read a stream still reports what it has.
      const ChildRunLimits limits{.timeout = run.timeout,
                                  .stop = stop,
                                  .tree_end_wait = std::chrono::seconds(3),
                                  .read_failure_ends_run = false};
      auto output = run_child(std::move(spec), limits);
      if (output) return ProgramOutput{output->code, std::move(output->stdout_bytes), std::move(output->stderr_bytes)};
      // Wait and read failures have no failure kind of their own and end up as StartFailed below,
      // as does any exception thrown while the run is set up or carried out.
      switch (output.error().kind) {
        case ChildRunError::Kind::StartFailed:
          return std::unexpected(os::classify_system_error(output.error().start_error) ==
                                         os::ErrorClass::PermissionDenied
                                     ? ProgramRunFailure::PermissionDenied
                                     : ProgramRunFailure::StartFailed);
        case ChildRunError::Kind::Cancelled:
          return std::unexpected(ProgramRunFailure::Cancelled);
        case ChildRunError::Kind::TimedOut:
          return std::unexpected(ProgramRunFailure::TimedOut);
        case ChildRunError::Kind::WaitFailed:
        case ChildRunError::Kind::ReadFailed:
          break;
      }
      return std::unexpected(ProgramRunFailure::StartFailed);
    } catch (const std::exception&) {
      return std::unexpected(ProgramRunFailure::StartFailed);
    }
  };
}

}  // namespace kinst::detector
