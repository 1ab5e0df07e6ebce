#include <gtest/gtest.h>
#include <windows.h>

#include "process/runner.h"
#include "platform/utf8_path.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

using namespace std::chrono_literals;

// A hidden child has no console window of its own, and the installer runs
// with the error mode that keeps the system's error dialogs away (failed
// critical errors and fault boxes: 1 + 2), which Windows hands on to every
// child.  (Wine hands the mode on to no child, so the child's own mode is not
// checked; and a console-less Wine gives no child a window, so there only
// Windows itself tells a missing CREATE_NO_WINDOW apart.)
TEST(RunCommandHidden, ChildHasNoWindowAndErrorDialogsAreOff) {
  testing::TempHome home;
  const std::string exe = path_to_utf8(home.place_standin(home.root() / "tools", "tool.exe"));
  const std::string batch = path_to_utf8(home.place_standin(home.root() / "tools", "tool.cmd"));
  home.set_scenario({{"tools", {{"*", {{"printHidden", true}}}}}});
  for (const std::string& program : {exe, batch}) {
    const auto out = run_command(program, {}, 30s, home.env());
    ASSERT_TRUE(out) << program << ": " << out.error().message;
    EXPECT_TRUE(out->stdout_text.starts_with("console-window=0 ")) << program << ": " << out->stdout_text;
  }
  EXPECT_EQ(::GetErrorMode() & 3u, 3u);
}

}  // namespace
}  // namespace kinst
