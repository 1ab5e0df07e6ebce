// The shared start-wait-kill loop: a stop ends the child and what it started,
// and PATH reaches the child once whatever its spelling.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "process/child_run.h"
#include "process/runner.h"
#include "platform/utf8_path.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

using testing::TempHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RunChild, StopEndsTheTreeAndReportsCancelled) {
  TempHome home;
  const fs::path tool = home.place_standin(home.root() / "tools", "tool");
  const fs::path marker = home.root() / "grandchild-lived";
  home.set_scenario({{"tools", {{"tool", {{"grandchild", {{"sleepMs", 2'000}, {"marker", path_to_utf8(marker)}}},
                                          {"sleepMs", 60'000}}}}}});
  os::ProcessSpec spec;
  spec.program = tool;
  spec.environment = home.env().entries();
  configure_hidden_process(spec);
  StopSource source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    source.request_stop();
  });
  const auto run = run_child(spec, ChildRunLimits{.timeout = 60s, .stop = source.get_token()});
  stopper.join();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ChildRunError::Kind::Cancelled);
  // Had the grandchild lived on, it would have left its marker by now.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(WithSearchPath, ReplacesEverySpellingByOne) {
  const EnvEntries in = {{"Path", "a"}, {"HOME", "h"}, {"PATH", "b"}};
  const EnvEntries out = with_search_path(in, "c");
  EXPECT_EQ(out, (EnvEntries{{"HOME", "h"}, {"PATH", "c"}}));
}

}  // namespace
}  // namespace kinst
