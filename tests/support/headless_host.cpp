// Driving the headless host from tests; see headless_host.h.
#include "support/headless_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "process/runner.h"

namespace kinst::testing {

HeadlessRun run_headless(const Env& env, const std::vector<std::string>& args, int seconds) {
  HeadlessRun run;
  // The lines as the host printed them: the runner's own text is masked and
  // cut, which would hide the paths and long event lists under test.
  RunOptions options;
  options.raw_stdout_limit = 16 << 20;
  const auto out = run_command(KINST_HEADLESS_PATH, args, std::chrono::seconds(seconds), env, options);
  if (!out) {
    ADD_FAILURE() << "the headless host did not run: " << out.error().message;
    return run;
  }
  run.errors = out->stderr_text;
  EXPECT_TRUE(out->success) << run.errors;
  const std::string printed = out->raw_stdout.value_or("");
  std::string_view text = printed;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    Json line = Json::parse(text.substr(0, end), nullptr, false);
    if (line.is_object() && line.contains("event")) {
      run.events.push_back(std::move(line));
    } else if (line.is_object()) {
      run.answer = std::move(line);
    } else {
      ADD_FAILURE() << "not a JSON line: " << text.substr(0, end);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return run;
}

}  // namespace kinst::testing
