// The headless host prints one JSON line per event and answer, whichever way
// the command ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_host.h"

namespace kinst::testing {
namespace {

TEST(HeadlessHost, PrintsTheAnswerAsOneJsonLine) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"get_installer_info"},
       R"({"resolve":{"name":"Kestrune Installer","version":"0.1.1","platform":"windows"}})"},
      {{"nope", "{}"}, R"({"reject":"Command nope not found"})"},
      // Answered from a task thread while the main thread waits.
      {{"install_kestrune", R"({"request":[]})"},
       R"({"reject":"invalid args `request` for command `install_kestrune`: invalid length 0, expected struct KestruneInstallRequest with 6 elements"})"},
      // Nesting past the shell's limit is refused like a bad argument.
      {{"install_kestrune", R"({"request":)" + std::string(200, '[') + std::string(200, ']') + "}"},
       R"({"reject":"invalid args `request` for command `install_kestrune`: recursion limit exceeded"})"},
      {{"exit_installer"}, R"({"exit":0})"},
  };
  for (const auto& c : cases) {
    const HostRun run = run_headless_host(c.args);
    EXPECT_EQ(run.out, c.line + "\n") << c.args[0] << ": " << describe(run);
    EXPECT_EQ(run.exit_code, 0) << c.args[0] << ": " << describe(run);
  }
}

}  // namespace
}  // namespace kinst::testing
