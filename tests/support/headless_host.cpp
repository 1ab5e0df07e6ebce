// Starts the headless host for the tests and keeps all it says.
#include "support/headless_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "process/start_retry.h"

namespace kinst::testing {

namespace {

// Reads the pipe to its end with a limit of 16 << 20 bytes (16,777,216). A failed read puts its
// message in `failure` and returns empty text, so the caller still reads the other stream and
// waits for the host.
std::string read_all(const std::shared_ptr<os::OutputPipe>& pipe, std::string& failure) {
  auto bytes = pipe->read_to_end(16 << 20);
  if (!bytes) {
    failure = "reading the host's output failed: " + os::error_text(bytes.error());
    return {};
  }
#ifdef _WIN32
  std::string text;
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    // Only a CR directly followed by LF is dropped: "a\r\nb" becomes "a\nb", while a lone "\r", or
    // one as the last byte, is kept.
    if ((*bytes)[i] == '\r' && i + 1 < bytes->size() && (*bytes)[i + 1] == '\n') continue;
    text += (*bytes)[i];
  }
  return text;
#else
  return std::move(*bytes);
#endif
}

}  // namespace

HostRun run_headless_host(const std::vector<std::string>& args, std::optional<EnvEntries> environment,
                          std::chrono::seconds bound) {
  HostRun run;
  os::ProcessSpec spec;
  spec.program = path_from_utf8(KINST_HEADLESS_PATH);
  spec.args = args;
  spec.environment = std::move(environment);
  // A start that fails for a passing reason (Wine ending the new process in
  // its own start-up) says nothing about the host: tried again as the runner
  // does.
  auto child = start_process_with_retry(spec);
  if (!child) {
    run.failure = "the host could not be started: " + os::error_text(child.error());
    return run;
  }
  // Both streams at once, so that neither fills up while the other is read.
  std::string err_failure;
  std::thread err_reader([&] { run.err = read_all(child->stderr_pipe(), err_failure); });
  run.out = read_all(child->stdout_pipe(), run.failure);
  err_reader.join();
  // A failure reading standard output comes first in the message; standard error's failure fills
  // it only when the output was read without one.
  if (run.failure.empty()) run.failure = err_failure;
  // The deadline counts from when both pipes reached their end. The result has three cases: an
  // error, an empty value when the deadline passed with the host still running, or the exit code,
  // and each case sets exactly one field.
  auto code = child->wait_until(std::chrono::steady_clock::now() + bound);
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
  // For example, "exit code 3; the host did not end; standard error: \"...\"", with "none" in
  // place of the number when no exit code was taken.
  std::string text = "exit code " + (run.exit_code ? std::to_string(*run.exit_code) : std::string("none"));
  if (!run.failure.empty()) text += "; " + run.failure;
  return text + "; standard error: \"" + run.err + "\"";
}

HeadlessRun run_headless(const Env& env, const std::vector<std::string>& args, int seconds) {
  HostRun host = run_headless_host(args, env.entries(), std::chrono::seconds(seconds));
  // EXPECT rather than ASSERT, so the output is still split and returned for the test's own
  // checks.
  EXPECT_EQ(host.exit_code, 0) << describe(host);
  HeadlessRun run;
  run.out = std::move(host.out);
  run.err = std::move(host.err);
  std::string_view text = run.out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Parsing without exceptions turns a bad line into a discarded value, which is not an object
    // and falls to the failure branch. An empty line in the middle of the output fails the same
    // way.
    Json line = Json::parse(text.substr(0, end), nullptr, false);
    if (line.is_object() && line.contains("event")) {
      run.events.push_back(std::move(line));
    } else if (line.is_object()) {
      run.answer = std::move(line);
    } else {
      ADD_FAILURE() << "not a JSON line: " << text.substr(0, end);
    }
    // A last line without a newline ends the loop here. Output ending in "\n" ends it at the loop
    // test, because nothing remains.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return run;
}

}  // namespace kinst::testing
