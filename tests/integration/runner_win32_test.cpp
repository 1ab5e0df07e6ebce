// Windows-only behaviour of the command runner: how its children are started.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/processes.h"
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

// Which failed starts are worth another try: a program file held by another
// process, or refused while it exists as a file (a scanner reading what was
// just written), and Wine's end of a new process in its own start-up; never a
// folder, a missing file or a file that is no program.
TEST(TransientStartError, OnlyPassingFailuresCount) {
  testing::TempHome home;
  const auto file = home.place_standin(home.root() / "tools", "tool.exe");
  const auto folder = home.root() / "tools";
  struct Case {
    DWORD error;
    std::filesystem::path program;
    bool transient;
  } cases[] = {
      {ERROR_SHARING_VIOLATION, file, true},   {ERROR_ACCESS_DENIED, file, true},
      {ERROR_ACCESS_DENIED, folder, false},    {ERROR_INTERNAL_ERROR, file, true},
      {ERROR_FILE_NOT_FOUND, file, false},     {ERROR_PATH_NOT_FOUND, file, false},
      {ERROR_BAD_EXE_FORMAT, file, false},     {ERROR_INVALID_HANDLE, folder, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::is_transient_start_error(c.program, std::error_code(static_cast<int>(c.error), std::system_category())),
              c.transient)
        << c.error << " " << path_to_utf8(c.program);
  }
}

}  // namespace
}  // namespace kinst
