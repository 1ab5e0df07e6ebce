// Windows-only behaviour of the command runner: how its children are started.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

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

// A child inherits its own standard handles and nothing else the installer
// holds open, such as a download's socket, which the child would otherwise
// keep open for as long as it runs.  Here: an inheritable event, which the
// child sets if it got it.  A batch script's interpreter passes on what it
// inherited, so its stand-in would get it too.
TEST(RunCommandHandles, ChildInheritsOnlyItsOwnHandles) {
  testing::TempHome home;
  const std::string exe = path_to_utf8(home.place_standin(home.root() / "tools", "tool.exe"));
  const std::string batch = path_to_utf8(home.place_standin(home.root() / "tools", "tool.cmd"));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE event = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const auto event_value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(event));
  home.set_scenario({{"tools", {{"*", {{"setEvents", {event_value}}, {"stdout", "ran"}}}}}});
  for (const std::string& program : {exe, batch}) {
    const auto out = run_command(program, {}, 30s, home.env());
    ASSERT_TRUE(out) << program << ": " << out.error().message;
    EXPECT_EQ(out->stdout_text, "ran") << program;  // its own output pipe did reach it
    EXPECT_EQ(::WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << program << ": the child got the event and set it";
  }
  ::CloseHandle(event);
}

}  // namespace
}  // namespace kinst
