#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "installer/endpoints.h"
#include "process/npm.h"
#include "support/recorded_runs.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

using testing::TempHome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const Strings kCallerArgs = {"install", "--global", "@scope/pkg@1.2.3"};

class NpmFallback : public ::testing::Test {
 protected:
  TempHome home;
  fs::path npm = home.place_standin(home.root() / "npm-bin", "npm");
  testing::RunRecorder recorder;
  RunProgram run = recorder.wrap(command_runner(home.env()));
  Endpoints endpoints = [] {
    Endpoints e;
    e.npm_mirror_registry = "https://mirror.test";
    return e;
  }();

  // The first try carries the fetch options; the mirror retry is those same arguments with the
  // registry added, so both expectations derive from kCallerArgs.
  Strings first_args() const { return with_npm_fetch_options(kCallerArgs); }
  Strings second_args() const { return with_npm_mirror(first_args(), endpoints.npm_mirror_registry); }
  Strings call_args(std::size_t i) const { return home.calls().at(i)["args"].get<Strings>(); }

  // The mirror run answers `mirror`; any other run answers `first`.
  void npm_answers(Json first, Json mirror = {{"stdout", "from mirror"}}) {
    // The mirror rule comes first and matches only arguments containing "--registry", so the first
    // try falls through to `first`.
    mirror["argsContain"] = {"--registry"};
    home.set_scenario({{"tools", {{"npm", Json::array({mirror, first})}}}});
  }
};

TEST_F(NpmFallback, RetriesOnlyNetworkFailures) {
  // 9000 bytes exceed the 8192 the runner keeps, so a marker placed after them is cut off and no
  // retry follows.
  const std::string filler(9000, 'x');
  struct Case {
    const char* name;
    Json first;
    bool retried;
  } cases[] = {
      {"marker_in_capitals_in_stderr", {{"stderr", "npm ERR! code ETIMEDOUT\n"}, {"exit", 1}}, true},
      {"network_word_in_stdout", {{"stdout", "a problem related to network connectivity"}, {"exit", 1}}, true},
      {"default_registry_named", {{"stderr", "npm error 503 from npmjs"}, {"exit", 1}}, true},
      {"other_failure", {{"stderr", "npm ERR! code EACCES\npermission denied"}, {"exit", 243}}, false},
      {"success_mentioning_network", {{"stdout", "network ok"}}, false},
      // The runner keeps 8192 bytes of each stream: a later marker is gone.
      {"marker_after_cut_in_stderr", {{"stderr", filler + " ENOTFOUND"}, {"exit", 1}}, false},
      {"marker_after_cut_in_stdout", {{"stdout", filler + " getaddrinfo"}, {"exit", 1}}, false},
  };
  for (const Case& c : cases) {
    npm_answers(c.first);
    // Calls accumulate across cases in one home, so this case's runs start at this offset.
    const std::size_t before = home.calls().size();
    const auto out = run_npm_with_fallback(run, npm, kCallerArgs, 30s, endpoints.npm_mirror_registry);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    const std::size_t runs = home.calls().size() - before;
    EXPECT_EQ(call_args(before), first_args()) << c.name;
    if (c.retried) {
      ASSERT_EQ(runs, 2u) << c.name;
      EXPECT_EQ(call_args(before + 1), second_args()) << c.name;
      EXPECT_EQ(*out, (CommandOutput{"from mirror", "", 0, true})) << c.name;
    } else {
      EXPECT_EQ(runs, 1u) << c.name;
      // Without a retry the first run's own exit code comes back; value("exit", 0) yields 0 for
      // the successful case.
      EXPECT_EQ(out->code, c.first.value("exit", 0)) << c.name;
    }
  }
}

TEST_F(NpmFallback, FirstTryTimeOutRetriesOnceWithTheFullLimit) {
  // The mirror run fails too, with a network marker: its output is the
  // answer, there is no third try.
  npm_answers({{"sleepMs", 60'000}}, {{"stderr", "ENOTFOUND"}, {"exit", 7}});
  // The first try is limited to 1s against a 60s sleep and times out; the retry gets the full 30s.
  const auto out = run_npm_with_fallback(run, npm, kCallerArgs, 30s, endpoints.npm_mirror_registry, 1s);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, (CommandOutput{"", "ENOTFOUND", 7, false}));
  // The runs as the runner was asked for them: a child ended at its limit
  // may not have lived to note its own call.
  const auto runs = recorder.runs_of("npm");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, first_args());
  EXPECT_EQ(runs[0].limit, 1s);
  EXPECT_EQ(runs[0].result,
            std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kCommandTimeoutMessage)));
  EXPECT_EQ(runs[1].args, second_args());
  EXPECT_EQ(runs[1].limit, 30s);
  // The mirror's run ended by itself, after noting what it was handed.
  EXPECT_EQ(call_args(home.calls().size() - 1), second_args());
}

TEST_F(NpmFallback, StartFailuresAreNotRetried) {
  // A program that does not exist fails to start, and that failure is returned without a mirror
  // run.
  const auto out = run_npm_with_fallback(run, home.root() / "no-npm", kCallerArgs, 30s, endpoints.npm_mirror_registry);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), make_install_error(InstallErrorCode::CommandStartFailed, kCommandStartFailedMessage));
  EXPECT_EQ(recorder.runs_of("no-npm").size(), 1u);
}

// ------------------------------------------------------------ global lock

TEST_F(NpmFallback, TwoInstallersRunOneAfterTheOther) {
  // Each npm run sleeps 300ms, long enough that two overlapping installs would interleave their
  // notes.
  npm_answers({{"sleepMs", 300}});
  std::mutex mutex;
  std::vector<std::string> events;
  const auto note = [&](std::string e) {
    std::lock_guard hold(mutex);
    events.push_back(std::move(e));
  };
  const auto installer = [&](std::string id) {
    // The guard is held across the whole npm run, so "start" and "end" of one installer must be
    // adjacent.
    const NpmGlobalGuard guard = lock_npm_global();
    note("start " + id);
    EXPECT_TRUE(run_npm_with_fallback(run, npm, {"install", "--global", id}, 30s, endpoints.npm_mirror_registry));
    note("end " + id);
  };
  std::thread a(installer, "a"), b(installer, "b");
  a.join();
  b.join();
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(events[i].substr(0, 6), "start ");
    EXPECT_EQ(events[i + 1], "end " + events[i].substr(6)) << "installations overlapped";
  }
}

TEST(NpmGlobalLock, WaitersGetItInTheOrderTheyAsked) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  {
    // While this guard is held, every waiter below blocks, which lets the loop line them up one by
    // one.
    const NpmGlobalGuard held = lock_npm_global();
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&, i] {
        const NpmGlobalGuard guard = lock_npm_global();
        std::lock_guard hold(mutex);
        order.push_back(i);
      });
      // The next one asks only once this one is queued.  (The bound only
      // keeps a broken lock from hanging the test.)
      const auto give_up = std::chrono::steady_clock::now() + 30s;
      // The waiter count reaching i + 1 shows thread i has queued, so threads join the queue in
      // order 0, 1, 2, 3.
      while (npm_global_lock_waiters() != static_cast<std::size_t>(i + 1) &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
      }
      if (npm_global_lock_waiters() != static_cast<std::size_t>(i + 1)) {
        ADD_FAILURE() << "waiter " << i << " never queued";
        break;
      }
    }
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  // Every waiter has taken and released the lock, so none is left queued.
  EXPECT_EQ(npm_global_lock_waiters(), 0u);
  // A moved guard releases once, so the lock is free again afterwards.
  {
    // If the moved-from guard released a second time, or the move left the lock held, the
    // acquisition below would fail or hang.
    NpmGlobalGuard first = lock_npm_global();
    const NpmGlobalGuard moved(std::move(first));
  }
  { const NpmGlobalGuard again = lock_npm_global(); }
}

}  // namespace
}  // namespace kinst
