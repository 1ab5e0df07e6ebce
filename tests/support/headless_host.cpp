#include "support/headless_host.h"

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kinst::testing {

namespace {

std::string read_all(const std::shared_ptr<os::OutputPipe>& pipe, std::string& failure) {
  auto bytes = pipe->read_to_end();
  if (!bytes) {
    failure = "reading the host's output failed: " + os::error_text(bytes.error());
    return {};
  }
#ifdef _WIN32
  std::string text;
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    if ((*bytes)[i] == '\r' && i + 1 < bytes->size() && (*bytes)[i + 1] == '\n') continue;
    text += (*bytes)[i];
  }
  return text;
#else
  return std::move(*bytes);
#endif
}

}  // namespace

HostRun run_headless_host(const std::vector<std::string>& args, std::optional<EnvEntries> environment) {
  HostRun run;
  os::ProcessSpec spec;
  spec.program = path_from_utf8(KINST_HEADLESS_PATH);
  spec.args = args;
  spec.environment = std::move(environment);
  auto child = os::start_process(spec);
  if (!child) {
    run.failure = "the host could not be started: " + os::error_text(child.error());
    return run;
  }
  // Both streams at once, so that neither fills up while the other is read.
  std::string err_failure;
  std::thread err_reader([&] { run.err = read_all(child->stderr_pipe(), err_failure); });
  run.out = read_all(child->stdout_pipe(), run.failure);
  err_reader.join();
  if (run.failure.empty()) run.failure = err_failure;
  auto code = child->wait_until(std::chrono::steady_clock::now() + std::chrono::minutes(2));
  if (!code) {
    run.failure = "waiting for the host failed: " + os::error_text(code.error());
  } else if (!*code) {
    run.failure = "the host did not end";
  } else {
    run.exit_code = **code;
  }
  return run;
}

std::string describe(const HostRun& run) {
  std::string text = "exit code " + (run.exit_code ? std::to_string(*run.exit_code) : std::string("none"));
  if (!run.failure.empty()) text += "; " + run.failure;
  return text + "; standard error: \"" + run.err + "\"";
}

}  // namespace kinst::testing
