/*
 * Starts kinst-headless with a temporary home's environment and reads standard error on an
 * asynchronous task while standard output is read, so neither pipe blocks the other. It then waits
 * for the exit and sorts the output's JSON lines into events and the answer.
 */
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/os.h"

namespace kinst::testing {

HeadlessRun run_headless(const TempHome& home, const std::vector<std::string>& args, int bound_seconds) {
  HeadlessRun run;
  os::ProcessSpec spec;
  spec.program = KINST_HEADLESS_PATH;
  spec.args = args;
  spec.environment = home.env().entries();
  auto child = os::start_process(spec);
  if (!child) {
    ADD_FAILURE() << "cannot start the headless host";
    return run;
  }
  auto err_reader = std::async(std::launch::async, [pipe = child->stderr_pipe()] { return pipe->read_to_end(1 << 20); });
  // A failed read becomes empty text through value_or, and the run goes on.
  run.out = child->stdout_pipe()->read_to_end(1 << 20).value_or("");
  run.err = err_reader.get().value_or("");
  auto code = child->wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(bound_seconds));
  EXPECT_TRUE(code && *code == 0) << run.err;

  std::string_view text = run.out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    Json line = Json::parse(text.substr(0, end), nullptr, false);
    if (line.is_object() && line.contains("event")) {
      run.events.push_back(std::move(line));
    } else if (!line.is_discarded()) {
      run.answer = std::move(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return run;
}

}  // namespace kinst::testing
