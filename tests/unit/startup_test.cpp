/*
 * Checks run_shell against a fake webview host. The app context is built first; the host then
 * builds the window from it and runs its event loop, and the result is 0 with an empty error
 * stream. A failure in either building step ends with 101 and one line naming that step, and the
 * host is not used past the failure.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "commands/registry.h"
#include "shell/run.h"

namespace kinst {
namespace {

const unsigned char kBlob[8] = {};
constexpr shell::AssetEntry kEntries[] = {{"/index.html", 0, 4, 4}};
const shell::AssetSet kAssets{kEntries, kBlob, sizeof kBlob};

// Records what run_shell asked of it: build fails with the text in fail when set and otherwise
// keeps the context's window settings, and the event loop only notes that it ran.
class FakeHost : public shell::WebviewHost {
 public:
  std::optional<std::string> fail;
  bool built = false;
  bool looped = false;
  shell::WindowConfig window;
  std::expected<void, std::string> build(shell::AppContext context, shell::CommandHandler, std::function<void()>,
                                         shell::HostHooks) override {
    if (fail) return std::unexpected(*fail);
    built = true;
    window = context.window;
    return {};
  }
  void run_event_loop() override { looped = true; }
};

TEST(Startup, ShellIsBuiltFromTheContextAndRuns) {
  FakeHost host;
  std::ostringstream err;
  EXPECT_EQ(run_shell(host, [] { return build_app_context(kAssets); }, invoke_handler, [] {}, err), 0);
  EXPECT_TRUE(host.built);
  EXPECT_TRUE(host.looped);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(host.window.title, "Kestrune Installer");
  EXPECT_EQ(host.window.width, 1180);
  EXPECT_EQ(host.window.min_height, 620);
}

TEST(Startup, FailuresEndWith101AndOneLine) {
  {
    FakeHost host;
    std::ostringstream err;
    auto broken = []() -> shell::AppContext { throw std::runtime_error("the carried page assets are incomplete"); };
    EXPECT_EQ(run_shell(host, broken, invoke_handler, [] {}, err), 101);
    EXPECT_EQ(err.str(), "the generated application context failed during creation: the carried page assets are incomplete\n");
    EXPECT_FALSE(host.built) << "no window after a failed context";
  }
  {
    FakeHost host;
    host.fail = "cannot open a display";
    std::ostringstream err;
    EXPECT_EQ(run_shell(host, [] { return build_app_context(kAssets); }, invoke_handler, [] {}, err), 101);
    EXPECT_EQ(err.str(), "error while running the installer application: cannot open a display\n");
    EXPECT_FALSE(host.looped);
  }
}

TEST(Startup, ContextIsBuiltOnItsOwnThreadWithADeepStack) {
  // 7 MiB of locals fit in the 8 MiB stack the context thread gets.
  FakeHost host;
  std::ostringstream err;
  auto deep = [] {
    // Writing the first and last bytes touches both ends of the 7 MiB array, so the frame is
    // really used and would overflow a smaller stack.
    volatile char big[7 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    return build_app_context(kAssets);
  };
  EXPECT_EQ(run_shell(host, deep, invoke_handler, [] {}, err), 0);
}

}  // namespace
}  // namespace kinst
