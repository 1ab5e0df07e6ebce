// The shared start-wait-kill loop: a stop ends the child and what it started,
// and PATH reaches the child once whatever its spelling.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/processes.h"
#include "process/child_run.h"
#include "process/runner.h"
#include "platform/utf8_path.h"
#include "support/standin_processes.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

using testing::TempHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RunChild, StopEndsTheTreeAndReportsCancelled) {
  TempHome home;
  const fs::path tool = home.place_standin(home.root() / "tools", "tool");
  const fs::path started = home.root() / "grandchild-started";
  home.set_scenario({{"tools",
                      {{"tool",
                        {{"grandchild", {{"sleepMs", 600'000}, {"startedMarker", path_to_utf8(started)}}},
                         {"sleepMs", 600'000}}}}}});
  os::ProcessSpec spec;
  spec.program = tool;
  spec.environment = home.env().entries();
  configure_hidden_process(spec);
  StopSource source;
  std::optional<std::uint32_t> grandchild;
  // The stop comes once the whole tree runs, however long its starts take.
  std::thread stopper([&] {
    grandchild = testing::started_grandchild(started, 120s);
    source.request_stop();
  });
  const auto run = run_child(spec, ChildRunLimits{.timeout = 300s, .stop = source.get_token()});
  stopper.join();
  ASSERT_TRUE(grandchild) << "the grandchild never ran";
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ChildRunError::Kind::Cancelled);
  EXPECT_TRUE(testing::ends_within(*grandchild, 60s));
}

// Holds a program file the way a virus scanner does just after it was written
// (Windows: open, sharing nothing), or a writer that has not closed it yet
// (POSIX: open for writing); either way it cannot be started meanwhile.
class ProgramHold {
 public:
  explicit ProgramHold(const fs::path& program) {
#ifdef _WIN32
    handle_ = ::CreateFileW(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    fd_ = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
    held_ = fd_ >= 0;
#endif
  }
  ~ProgramHold() { release(); }
  bool held() const { return held_; }
  void release() {
    if (!held_) return;
#ifdef _WIN32
    ::CloseHandle(handle_);
#else
    ::close(fd_);
#endif
    held_ = false;
  }

 private:
  bool held_ = false;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// A program that cannot be started for a moment starts once it is let go;
// one held through every try fails with the system's passing error.
TEST(RunChild, ProgramHeldForAMomentStartsOnceLetGo) {
  TempHome home;
  // A copy of its own: holding the shared stand-in would stop other tests.
  fs::create_directories(home.root() / "tools");
  const fs::path tool = home.root() / "tools" / "tool";
  fs::copy_file(path_from_utf8(KINST_STANDIN_PATH), tool);
  home.set_scenario({{"tools", {{"tool", {{"stdout", "started"}}}}}});
  os::ProcessSpec spec;
  spec.program = tool;
  spec.environment = home.env().entries();
  configure_hidden_process(spec);

  {
    ProgramHold hold(tool);
    ASSERT_TRUE(hold.held());
    const auto run = run_child(spec, ChildRunLimits{.start_retry = {.tries = 2, .pause = 1ms}});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, ChildRunError::Kind::StartFailed);
    EXPECT_TRUE(os::is_transient_start_error(tool, run.error().start_error)) << run.error().start_error.message();
  }

  ProgramHold hold(tool);
  ASSERT_TRUE(hold.held());
  std::thread letter_go([&] {
    std::this_thread::sleep_for(200ms);
    hold.release();
  });
  // Pauses of 20 ms doubling: about 10 s in all, far past the hold.
  const auto run = run_child(spec, ChildRunLimits{.start_retry = {.tries = 10, .pause = 20ms}});
  letter_go.join();
  ASSERT_TRUE(run) << run.error().start_error.message();
  EXPECT_EQ(run->stdout_bytes, "started");
}

TEST(WithSearchPath, ReplacesEverySpellingByOne) {
  const EnvEntries in = {{"Path", "a"}, {"HOME", "h"}, {"PATH", "b"}};
  const EnvEntries out = with_search_path(in, "c");
  EXPECT_EQ(out, (EnvEntries{{"HOME", "h"}, {"PATH", "c"}}));
}

}  // namespace
}  // namespace kinst
