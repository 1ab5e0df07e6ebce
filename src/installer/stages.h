// What every product installer is written on: one install context (where
// its events go, the environment, the remote addresses, the transport
// settings, the runner, the tool locator and the pause), and a run of named
// stages over a per-run state.  Each stage is a short function that does its
// work, reports its closing events and returns; the first failure ends the
// run and is told to the page by the product's progress policy.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "install_types.h"
#include "installer/endpoints.h"
#include "platform/env.h"
#include "process/runner.h"
#include "process/tool_locator.h"
#include "support/event_sink.h"
#include "support/http_client.h"

namespace kinst {

// Time limits are not here: each product keeps its own limits record in its
// run state, since they share no fields.
struct InstallContext {
  using Pause = std::function<void(std::chrono::milliseconds)>;

  EventSink& events;
  // Read by the steps themselves (home and data folders); the runner and the
  // locator below read the same one.
  const Env& env;
  Endpoints endpoints;
  http::TransportSettings transport;
  RunProgram run_program;
  LocateTool locate_tool;
  // Waits between attempts (health probes, retries).
  Pause pause;
  // The secrets of the command the installer runs for: masked by value in
  // the output of every child (run_program masks them too).
  SecretMask secrets{};
};

// The context of a real run: `run_command` and `resolve_system_tool` over
// `env`, and a plain sleep.  `events` and `env` must outlive the context.
InstallContext make_install_context(EventSink& events, const Env& env, const Endpoints& endpoints,
                                    const http::TransportSettings& transport, const SecretMask& secrets = {});

// The task id of the event that ends a failed run, unless the failing stage
// reports on its own task id.
inline constexpr std::string_view kInstallTaskId = "install";

// Status and message of the event that ends a failed run.
struct FailureProgress {
  std::string status;
  std::string message;
};

// How one product's events reach the page: the sender of its event channel,
// and what the last event of a failed run says for the error.
struct ProgressPolicy {
  void (*send)(EventSink& events, std::string_view task_id, std::string_view status, std::string_view message);
  FailureProgress (*failure)(const InstallError& error);
};

// The common rule: "failed" with the error's own message, whatever the code.
FailureProgress failed_with_error_message(const InstallError& error);

// Sends the closing event of a failed run: on "install", with the policy's
// status and message for the error.
void report_run_failure(EventSink& events, const ProgressPolicy& policy, const InstallError& error);

// What a stage that succeeded asks of the run.
enum class StageEnd {
  Continue,   // on to the next stage
  AnswerNow,  // the run ends here without further events; the installer answers from the state
};

// How a run that did not fail ended.
enum class RunEnd { AllStages, AnsweredEarly };

using StageResult = std::expected<StageEnd, InstallError>;

// What a stage body is handed: the context, the run's state, and its own
// event sender.
template <typename State>
struct StageRun {
  const InstallContext& ctx;
  const ProgressPolicy& policy;
  State& state;
  std::string_view task_id;

  void running(std::string_view message) const { send(task_id, "running", message); }
  void success(std::string_view message) const { send(task_id, "success", message); }
  void warning(std::string_view message) const { send(task_id, "warning", message); }
  void failed(std::string_view message) const { send(task_id, "failed", message); }
  // An event on another task (a warning on the umbrella task of the phase).
  void send(std::string_view task, std::string_view status, std::string_view message) const {
    policy.send(ctx.events, task, status, message);
  }
};

template <typename State>
struct InstallStage {
  // The task id of its events.
  std::string key;
  // The message of its "running" event, sent before the body runs.  A stage
  // without one sends no "running" event: the request check, work that must
  // come before the next stage's "running" event, a flow that reports on its
  // own task ids, or the close of an umbrella task.
  std::optional<std::string> running;
  // Does the work and sends the stage's closing events (none, one, or
  // several); a failure is returned, never reported here.
  std::function<StageResult(StageRun<State>&)> body;
  // The body has already told its failure on its own task id (a stage the
  // page shows as its own row), so the run ends without a closing event.
  bool reports_own_failure = false;
};

// Runs the stages in order.  The first failure ends the run: unless the
// failing stage has told it itself, the closing event goes out on "install"
// with the policy's status and message; the error is returned unchanged.
// Exceptions from a body are not caught here: they pass to the command's
// caller.
template <typename State>
std::expected<RunEnd, InstallError> run_install_stages(const InstallContext& ctx, const ProgressPolicy& policy,
                                                       std::type_identity_t<std::span<const InstallStage<State>>> stages,
                                                       State& state) {
  for (const InstallStage<State>& stage : stages) {
    StageRun<State> run{ctx, policy, state, stage.key};
    if (stage.running) run.running(*stage.running);
    StageResult end = stage.body(run);
    if (!end) {
      if (!stage.reports_own_failure) report_run_failure(ctx.events, policy, end.error());
      return std::unexpected(std::move(end.error()));
    }
    if (*end == StageEnd::AnswerNow) return RunEnd::AnsweredEarly;
  }
  return RunEnd::AllStages;
}

}  // namespace kinst
