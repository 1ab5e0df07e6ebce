/*
 * Tests schedule_probes, the detector's bounded parallel probe runner, using a hand-driven clock
 * and per-probe gates so that the test decides when each fake probe ends. ManualClock moves only
 * through advance(). Its wait_until returns after a millisecond, so the scheduler sees a jump
 * without any notify. Gates counts how many probes have started, how many run at once and how many
 * left on a stop request, so the test can wait for exact states before acting. Later tests cover
 * the version banner parser, the rejection of a bad request before any program runs, and the
 * default limits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "detector/detector.h"

namespace kinst::detector {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test says so.
class ManualClock final : public DetectorClock {
 public:
  // The time is a nanosecond count in an atomic, because the scheduler thread reads it while the
  // test thread advances it.
  time_point now() const override { return time_point(std::chrono::nanoseconds(now_.load())); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point) const override {
    cv.wait_for(lock, 1ms);  // re-checked by the caller; advance() needs no wake-up
  }
  void advance(std::chrono::nanoseconds d) { now_ += d.count(); }

 private:
  std::atomic<std::int64_t> now_{1'000'000'000};
};

// A gate a fake probe waits at until the test opens it for that probe.
class Gates {
 public:
  // Marks gate i as open and wakes every waiter. Opening a gate before its probe arrives also
  // works, because wait checks opened_ before blocking.
  void open(std::size_t i) {
    std::lock_guard lock(m_);
    opened_.insert(i);
    cv_.notify_all();
  }
  // Blocks the calling probe until gate i opens or, when honour_stop is true, until its stop is
  // requested. honour_stop false models a probe that ignores cancellation. Every count changes
  // under m_ and is announced with notify_all, so wait_started and wait_stopped see it.
  void wait(std::size_t i, kinst::StopToken stop, bool honour_stop) {
    // Registered before the lock is taken, so that it never runs or is
    // waited for while this thread holds the lock.
    kinst::StopCallback wake(stop, [&] {
      std::lock_guard inner(m_);
      cv_.notify_all();
    });
    std::unique_lock lock(m_);
    ++running_;
    ++started_;
    // Records the peak number of probes inside wait at once, which the first test compares with
    // the concurrency limit.
    max_running_ = std::max(max_running_, running_);
    cv_.notify_all();
    cv_.wait(lock, [&] { return opened_.contains(i) || (honour_stop && stop.stop_requested()); });
    --running_;
    // A waiter that leaves with its gate still closed can only have left by stop, so it is counted
    // as stopped.
    if (!opened_.contains(i)) ++stopped_;
    cv_.notify_all();
    lock.unlock();
  }
  // Blocks until at least n probes have entered wait, including any that have already left.
  void wait_started(int n) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return started_ >= n; });
  }
  // Until n waiters have left because their stop was asked for.
  void wait_stopped(int n) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return stopped_ >= n; });
  }
  int max_running() {
    std::lock_guard lock(m_);
    return max_running_;
  }
  int started() {
    std::lock_guard lock(m_);
    return started_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::set<std::size_t> opened_;
  // running_ is the number inside wait now, started_ the total that ever entered, and stopped_
  // those that left by stop.
  int running_ = 0, started_ = 0, max_running_ = 0, stopped_ = 0;
};

// Two tools, a port, a network target and two directories, in request order; the tests find a
// probe's slot by its position here.
std::vector<DetectorProbe> six_probes() {
  return {ToolId::Node, ToolId::Git, PortTarget{PortTargetId::Kestrune, 1},
          NetworkTarget{"n", "h", 443}, DirectoryTargetId::UserConfigRoot, DirectoryTargetId::ExecutableParent};
}

// Builds the success result for a probe of any kind, so a slot can be compared with the value
// expected for its probe.
ProbeResult success(const DetectorProbe& probe) {
  return std::visit(
      [](const auto& p) -> ProbeResult {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ToolId>) return ToolProbeResult{p, available("工具可用"), "v1", "x"};
        if constexpr (std::is_same_v<T, PortTarget>) return PortProbeResult{p.id, p.port, available("端口可用")};
        if constexpr (std::is_same_v<T, NetworkTarget>)
          return NetworkProbeResult{p.id, p.host, p.port, true, available("DNS/TCP 可连接")};
        if constexpr (std::is_same_v<T, DirectoryTargetId>)
          return DirectoryProbeResult{p, true, true, WritabilityEstimate::Unknown, available("目录元数据可读取"), "d"};
      },
      probe);
}

// Position of p in probes by equality, or probes.size() when absent; the fake probes use it to
// pick their gate.
std::size_t index_of(const std::vector<DetectorProbe>& probes, const DetectorProbe& p) {
  for (std::size_t i = 0; i < probes.size(); ++i)
    if (probes[i] == p) return i;
  return probes.size();
}

// With a limit of 4, exactly four probes start while every gate is closed. Opening gate 3 frees a
// slot and the fifth starts. Opening the rest in reverse order shows that the results still land
// by request index.
TEST(DetectorScheduler, AtMostFourRunAndResultsKeepRequestOrder) {
  const auto probes = six_probes();
  ManualClock clock;
  Gates gates;
  ProbeFunction run = [&](const DetectorProbe& p, kinst::StopToken stop) {
    gates.wait(index_of(probes, p), stop, true);
    return success(p);
  };
  std::vector<std::optional<ProbeResult>> slots;
  // schedule_probes blocks until every probe has ended, so it runs on its own thread while this
  // thread drives the gates; the limit is 4 and the total time 10s.
  std::thread runner([&] { slots = schedule_probes(probes, run, 4, 10s, clock); });
  gates.wait_started(4);
  EXPECT_EQ(gates.started(), 4);  // the fifth waits for a delivery
  // Later probes finish first.
  gates.open(3);
  gates.wait_started(5);
  for (std::size_t i : {5u, 4u, 2u, 1u, 0u}) gates.open(i);
  runner.join();
  EXPECT_EQ(gates.max_running(), 4);
  // Every slot is filled here, so each converted result must equal the success value of the probe
  // at that index.
  auto results = fill_timed_out_results(slots, probes);
  ASSERT_EQ(results.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(results[i], success(probes[i])) << i;
}

// Seven probes with a limit of 4: probe 0 returns at once, probe 1 throws, probe 2 ignores stop,
// and probes 3 to 5 honour it. Probe 6 never starts, because the deadline passes before a slot
// frees.
TEST(DetectorScheduler, DeadlineDiscardsLateResultsAndWaitsForStubbornProbes) {
  auto probes = six_probes();
  probes.push_back(NetworkTarget{"m", "h", 80});
  ManualClock clock;
  Gates gates;
  std::atomic<bool> stubborn_ended{false};
  ProbeFunction run = [&](const DetectorProbe& p, kinst::StopToken stop) -> ProbeResult {
    std::size_t i = index_of(probes, p);
    if (i == 0) return success(p);                      // delivers in time
    if (i == 1) throw std::runtime_error("boom");       // ends abnormally
    if (i == 2) {                                       // ignores cancellation
      gates.wait(i, stop, false);
      stubborn_ended = true;
      return success(p);
    }
    gates.wait(i, stop, true);                          // cancelled, then "succeeds" late
    return success(p);
  };
  std::vector<std::optional<ProbeResult>> slots;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    slots = schedule_probes(probes, run, 4, 10s, clock);
    done = true;
  });
  gates.wait_started(4);  // 0 and 1 delivered; 2 to 5 wait; 6 is queued
  // 11s is past the 10s total limit; ManualClock's short waits let the scheduler notice without a
  // wake-up.
  clock.advance(11s);
  // The run has seen the deadline once it cancels 3 to 5; only then may the
  // stubborn probe finish, or a slow scheduler would take its result in time.
  gates.wait_stopped(3);
  // A short real-time pause gives the run a chance to end early if it were not waiting for probe
  // 2.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done);  // still waiting for the probe that ignores cancellation
  gates.open(2);
  runner.join();
  EXPECT_TRUE(stubborn_ended);

  // The throwing probe gets ProbePanic. The late and unstarted probes get DetectorTotalTimeout,
  // with their identifying fields kept and their other fields cleared. Probe 2's late success is
  // discarded.
  auto results = fill_timed_out_results(slots, probes);
  EXPECT_EQ(results[0], success(probes[0]));
  EXPECT_EQ(std::get<ToolProbeResult>(results[1]),
            (ToolProbeResult{ToolId::Git, failed(ReasonCode::ProbePanic), std::nullopt, std::nullopt}));
  EXPECT_EQ(std::get<PortProbeResult>(results[2]),
            (PortProbeResult{PortTargetId::Kestrune, 1, failed(ReasonCode::DetectorTotalTimeout)}));
  EXPECT_EQ(std::get<NetworkProbeResult>(results[3]),
            (NetworkProbeResult{"n", "h", 443, false, failed(ReasonCode::DetectorTotalTimeout)}));
  EXPECT_EQ(std::get<DirectoryProbeResult>(results[5]),
            (DirectoryProbeResult{DirectoryTargetId::ExecutableParent, false, false, WritabilityEstimate::Unknown,
                                  failed(ReasonCode::DetectorTotalTimeout), std::nullopt}));
  // The seventh probe was never started and still has its entry.
  EXPECT_EQ(std::get<NetworkProbeResult>(results[6]),
            (NetworkProbeResult{"m", "h", 80, false, failed(ReasonCode::DetectorTotalTimeout)}));
  // Probes 0 and 1 never call wait and probe 6 never ran, so the four that started are probes 2 to
  // 5.
  EXPECT_EQ(gates.started(), 4);
}

// The build is the third number of the version. A leading + is accepted. A missing third number, a
// label in another language, a value too large for 32 bits and trailing letters each give no
// result.
TEST(DetectorSystemInfo, ReadsVersionAndBuildFromTheBanner) {
  struct Case {
    std::string banner;
    std::optional<std::string> version;
    std::uint32_t build;
  };
  const std::vector<Case> cases = {
      {"\r\nMicrosoft Windows [Version 10.0.22631.4602]\r\n", "10.0.22631.4602", 22631},
      {"Microsoft Windows [Version 10.0.+19045]", "10.0.+19045", 19045},
      {"Microsoft Windows [Version 10.0]", std::nullopt, 0},
      {"Microsoft Windows [版本 10.0.22631.4602]", std::nullopt, 0},
      {"Microsoft Windows [Version 10.0.4294967296]", std::nullopt, 0},
      {"Microsoft Windows [Version 10.0.2x]", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto parsed = parse_version_banner(c.banner);
    ASSERT_EQ(parsed.has_value(), c.version.has_value()) << c.banner;
    if (parsed) {
      EXPECT_EQ(parsed->version, *c.version);
      EXPECT_EQ(parsed->build, c.build);
    }
  }
}

// A schemaVersion other than 1 is rejected before any program runs, which the counter shows. With
// version 1 and nothing requested, the report has empty tool and directory lists but still names
// the OS.
TEST(DetectorRun, InvalidRequestRunsNothingAndEmptyRequestGivesEmptyLists) {
  DetectorConfig config;
  config.request.schemaVersion = 2;
  int runs = 0;
  DetectorServices services;
  services.run_program = [&](const ProgramRun&, kinst::StopToken) -> std::expected<ProgramOutput, ProgramRunFailure> {
    ++runs;
    return ProgramOutput{0, "Microsoft Windows [Version 10.0.22631.4602]", ""};
  };
  auto rejected = run_detection(config, services);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().message, "schemaVersion must be 1");
  EXPECT_EQ(runs, 0);

  config.request.schemaVersion = 1;
  auto report = run_detection(config, services);
  ASSERT_TRUE(report.has_value());
  Json j = to_json(*report);
  EXPECT_EQ(j["tools"], Json::array());
  EXPECT_EQ(j["directories"], Json::array());
  EXPECT_FALSE(j["system"]["os"].get<std::string>().empty());
  EXPECT_EQ(j["bundledPayloadAvailable"], false);
}

TEST(DetectorRun, DefaultLimits) {
  DetectorConfig config;
  EXPECT_EQ(config.network_timeout, 3s);
  EXPECT_EQ(config.total_timeout, 10s);
  EXPECT_EQ(config.max_concurrency, 4u);
  EXPECT_EQ(config.tool_environment.command_timeout, 3s);
  // whole_milliseconds truncates, so 1500us gives 1, and a negative duration gives 0 instead of
  // wrapping.
  EXPECT_EQ(whole_milliseconds(1500us), 1u);
  EXPECT_EQ(whole_milliseconds(-5ms), 0u);
}

}  // namespace
}  // namespace kinst::detector
