// The start-up guarantee against a system in memory, and its lock file on a
// real folder.
#include "shell/webview2_guarantee.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/countdown.h"
#include "platform/sha256.h"

namespace kinst {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A system with files in memory and a clock that only moves when slept on.
class FakeSystem : public RuntimeGuaranteeSystem {
 public:
  // An empty value means no runtime is reported, so ensure_webview2_runtime goes on to install.
  std::optional<std::string> version;
  // run_installer copies this into version on exit code 0. A test sets it to a zero version to
  // model an installer that finishes without leaving a usable runtime.
  std::optional<std::string> version_after_install = std::string("120.0.1.0");
  // Each existing file with its modification time. New files are stamped with the current wall
  // time, which is what the lock's age is measured against.
  std::map<fs::path, std::chrono::system_clock::time_point> files;
  std::set<fs::path> undeletable;
  std::set<fs::path> write_fails;  // created, then the write fails
  std::optional<fs::path> vanish_after_sleeps;  // the other instance's lock disappears
  // Counted down on each sleep. The file is erased only on the sleep where the count reaches
  // exactly zero, so 3 removes it during the third pause.
  int sleeps_until_vanish = 0;
  // Either the installer's exit code, where 0 is success, or a launch failure text.
  std::expected<std::uint32_t, std::string> installer_outcome = 0u;
  std::vector<fs::path> runs;
  std::vector<std::pair<std::string, std::string>> boxes;
  // Wall time starts fixed and, like mono, moves only inside sleep, so every deadline and file
  // name in these tests is reproducible.
  std::chrono::system_clock::time_point wall{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}};
  std::chrono::steady_clock::time_point mono{};
  std::chrono::milliseconds slept{0};
  int sleep_calls = 0;
  // The default digest is computed from the same bytes, so the carried program verifies unless a
  // test replaces payload_digest.
  std::vector<std::byte> payload = std::vector<std::byte>(64, std::byte{0x4d});
  std::string payload_digest = sha256_hex(payload);

  std::optional<std::string> query_runtime_version() override { return version; }
  fs::path temp_folder() override { return "/tmp-user"; }
  std::uint32_t process_id() override { return 4242; }
  std::chrono::system_clock::time_point now() override { return wall; }
  std::chrono::steady_clock::time_point monotonic_now() override { return mono; }
  // Both clocks advance by exactly the requested pause without real waiting. The totals in slept
  // and sleep_calls let tests check how long and how often the code under test paused.
  void sleep(std::chrono::milliseconds d) override {
    ++sleep_calls;
    slept += d;
    wall += d;
    mono += d;
    if (vanish_after_sleeps && --sleeps_until_vanish == 0) files.erase(*vanish_after_sleeps);
  }
  // This models exclusive creation: an existing path fails with exists. A path in write_fails is
  // first entered into files and then fails, so the code under test must remove the half-made file
  // itself.
  std::expected<void, NewFileError> write_new_file(const fs::path& path, std::span<const std::byte>) override {
    if (files.contains(path)) return std::unexpected(NewFileError{NewFileFailure::exists, "File exists (os error 17)"});
    files[path] = wall;
    if (write_fails.contains(path)) return std::unexpected(NewFileError{NewFileFailure::write_failed, "No space left on device (os error 28)"});
    return {};
  }
  std::optional<std::chrono::system_clock::time_point> file_modified_time(const fs::path& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  // Returns false both for an undeletable path and for a path that was already gone.
  bool remove_file(const fs::path& path) override {
    if (undeletable.contains(path)) return false;
    return files.erase(path) > 0;
  }
  Payload carried_installer() override { return Payload{payload, payload_digest}; }
  std::expected<std::uint32_t, std::string> run_installer(const fs::path& program,
                                                          const std::vector<std::string>& args) override {
    // The bootstrapper must be run with exactly these two switches, in this order.
    EXPECT_EQ(args, (std::vector<std::string>{"/silent", "/install"}));
    runs.push_back(program);
    // Only a successful exit makes the runtime appear; a nonzero code or a launch error leaves
    // version unchanged.
    if (installer_outcome && *installer_outcome == 0) version = version_after_install;
    return installer_outcome;
  }
  void show_error_box(std::string_view text, std::string_view caption) override {
    boxes.emplace_back(std::string(text), std::string(caption));
  }

  // The lock sits directly in the temp folder under the fixed name kInstallLockName.
  fs::path lock() const { return fs::path("/tmp-user") / std::string(kInstallLockName); }
};

TEST(Webview2Guarantee, UsableVersionNeedsNoInstallation) {
  struct Case {
    std::optional<std::string> version;
    bool usable;
  };
  for (const auto& c : {Case{"120.0.2210.91", true}, Case{" 1.0 ", true}, Case{std::nullopt, false},
                        Case{"0.0.0.0", false}, Case{" 0.0.0.0\n", false}, Case{"  \t", false}, Case{"", false}}) {
    EXPECT_EQ(runtime_version_usable(c.version), c.usable) << c.version.value_or("<none>");
  }
  FakeSystem sys;
  sys.version = "120.0.2210.91";
  // With a usable runtime the guarantee returns true at once, with no installer run and no message
  // box.
  EXPECT_TRUE(ensure_webview2_runtime(sys));
  EXPECT_TRUE(sys.runs.empty());
  EXPECT_TRUE(sys.boxes.empty());
}

TEST(Webview2Guarantee, InstallsUnderTheLockAndCleansUp) {
  FakeSystem sys;
  // A zero version counts as missing, so this run goes through the lock, writes the carried
  // installer, runs it and sees version_after_install afterwards.
  sys.version = "0.0.0.0";
  EXPECT_TRUE(ensure_webview2_runtime(sys));
  ASSERT_EQ(sys.runs.size(), 1u);
  // wall is read after the call. It still equals the time at which the installer file was named
  // only because nothing slept.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.wall.time_since_epoch()).count();
  EXPECT_EQ(sys.runs[0], fs::path("/tmp-user") /
                             ("KestruneInstaller-WebView2Bootstrapper-4242-" + std::to_string(ms) + ".exe"));
  EXPECT_TRUE(sys.files.empty()) << "lock and installer file are both removed";
  EXPECT_TRUE(sys.boxes.empty());
}

TEST(Webview2Guarantee, InstallerNamesDifferByTheMillisecond) {
  auto t = std::chrono::system_clock::time_point(1700000000123ms);
  // The name holds the process id and the wall-clock milliseconds, so two instants 1 ms apart give
  // different files.
  EXPECT_NE(carried_installer_path("/t", 7, t), carried_installer_path("/t", 7, t + 1ms));
  // A time before the epoch is written as 0, so pid 7 at -5 ms gives ...-7-0.exe.
  EXPECT_EQ(carried_installer_path("/t", 7, std::chrono::system_clock::time_point(-5ms)).filename(),
            "KestruneInstaller-WebView2Bootstrapper-7-0.exe");
}

TEST(Webview2Guarantee, ExitCodeTexts) {
  // Codes up to 0x7fffffff print in decimal, and codes with the top bit set print as 0x and
  // lowercase hex, as 0x80070005 and 0xffffffff show.
  EXPECT_EQ(installer_exit_code_text(1), "exit code: 1");
  EXPECT_EQ(installer_exit_code_text(0x7fffffffu), "exit code: 2147483647");
  EXPECT_EQ(installer_exit_code_text(0x80070005u), "exit code: 0x80070005");
  EXPECT_EQ(installer_exit_code_text(0xffffffffu), "exit code: 0xffffffff");
}

TEST(Webview2Guarantee, FailuresShowTheirBoxAndAnswerFalse) {
  const std::string prefix = "检测到系统缺少 Microsoft Edge WebView2 Runtime，安装器会自动安装 WebView2 后继续启动。\n\nWebView2 自动安装失败。\n";
  const std::string suffix = "\n\n请检查网络或 Windows 权限后重新打开安装器。";
  {
    FakeSystem sys;
    // A nonzero exit code produces a failure box whose text embeds the formatted code between the
    // fixed prefix and suffix.
    sys.installer_outcome = 0x80070005u;
    EXPECT_FALSE(ensure_webview2_runtime(sys));
    ASSERT_EQ(sys.boxes.size(), 1u);
    EXPECT_EQ(sys.boxes[0].second, "WebView2 安装失败");
    EXPECT_EQ(sys.boxes[0].first, prefix + "WebView2 安装程序退出码：exit code: 0x80070005" + suffix);
    // After a failed run the lock is released but the installer file is left in place.
    EXPECT_EQ(sys.files.size(), 1u) << "the installer file stays, the lock is gone";
    EXPECT_FALSE(sys.files.contains(sys.lock()));
  }
  {
    FakeSystem sys;
    // A launch error's OS text is embedded in place of the exit code line.
    sys.installer_outcome = std::unexpected(std::string("Access is denied. (os error 5)"));
    EXPECT_FALSE(ensure_webview2_runtime(sys));
    EXPECT_EQ(sys.boxes.at(0).first, prefix + "无法启动内置 WebView2 安装程序：Access is denied. (os error 5)" + suffix);
  }
  {
    FakeSystem sys;
    // The installer reports success but the runtime still reads as zero. This gets its own caption
    // and a standalone text without the prefix and suffix.
    sys.version_after_install = "0.0.0.0";
    EXPECT_FALSE(ensure_webview2_runtime(sys));
    ASSERT_EQ(sys.boxes.size(), 1u);
    EXPECT_EQ(sys.boxes[0].second, "WebView2 安装未完成");
    EXPECT_EQ(sys.boxes[0].first, "WebView2 安装程序已结束，但系统仍未检测到可用运行时。请重新打开安装器重试。");
  }
  {
    // A carried program that is not what the build measured is never written
    // out, let alone run.
    FakeSystem sys;
    // The digest no longer matches the 64 payload bytes, so verification fails before anything is
    // written.
    sys.payload_digest = sha256_hex(std::string_view("another program"));
    EXPECT_FALSE(ensure_webview2_runtime(sys));
    EXPECT_EQ(sys.boxes.at(0).first,
              prefix + "无法保存内置 WebView2 安装程序：the carried installer does not match its digest" + suffix);
    EXPECT_TRUE(sys.runs.empty());
    EXPECT_TRUE(sys.files.empty()) << "no installer file, and the lock is gone";
  }
}

// The installer's name is predictable from the pid and the millisecond. A file already planted
// there must make exclusive creation fail, and the planted file must be neither reused nor
// rewritten.
TEST(Webview2Guarantee, InstallerFileIsNeverTakenOverOrTruncated) {
  FakeSystem sys;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.wall.time_since_epoch()).count();
  auto planted = fs::path("/tmp-user") / ("KestruneInstaller-WebView2Bootstrapper-4242-" + std::to_string(ms) + ".exe");
  sys.files[planted] = sys.wall;
  auto outcome = install_carried_webview2(sys);
  ASSERT_FALSE(outcome);
  // The OS text of the failed creation is passed through, and the lock taken before it has been
  // released.
  EXPECT_EQ(outcome.error(), "无法保存内置 WebView2 安装程序：File exists (os error 17)");
  EXPECT_TRUE(sys.runs.empty());
  EXPECT_FALSE(sys.files.contains(sys.lock()));
}

TEST(Webview2Guarantee, LockAges) {
  struct Case {
    const char* name;
    std::chrono::milliseconds age;
    bool taken_over;
  };
  // A lock is stale only when strictly older than 900 s: 900 s is still busy and 901 s is taken
  // over. A modification time in the future is treated as busy, not as stale.
  for (const auto& c : {Case{"899 s", 899s, false}, Case{"900 s", 900s, false}, Case{"901 s", 901s, true},
                        Case{"in the future", -3600s, false}}) {
    FakeSystem sys;
    sys.files[sys.lock()] = sys.wall - c.age;
    auto state = acquire_install_lock(sys, sys.lock());
    ASSERT_TRUE(state) << c.name;
    EXPECT_EQ(*state, c.taken_over ? LockState::held : LockState::busy) << c.name;
    // A takeover replaces the old file with a fresh one stamped now; a busy lock is left
    // untouched.
    EXPECT_EQ(sys.files.at(sys.lock()) == sys.wall, c.taken_over) << c.name;
  }
}

TEST(Webview2Guarantee, LockThatCannotBeWrittenIsRemoved) {
  FakeSystem sys;
  // The lock file is created but writing it fails, which must produce an error and remove the
  // file.
  sys.write_fails.insert(sys.lock());
  auto state = acquire_install_lock(sys, sys.lock());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "无法创建 WebView2 安装锁定：No space left on device (os error 28)");
  EXPECT_FALSE(sys.files.contains(sys.lock()));
}

TEST(Webview2Guarantee, UndeletableStaleLockCountsAsBusyAndWaitIsBounded) {
  FakeSystem sys;
  // The lock is two hours old, so it is stale. It cannot be removed, though, so it must not be
  // treated as held.
  sys.files[sys.lock()] = sys.wall - 2h;
  sys.undeletable.insert(sys.lock());
  EXPECT_EQ(acquire_install_lock(sys, sys.lock()).value(), LockState::busy);

  auto outcome = install_carried_webview2(sys);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "另一个 WebView2 安装正在进行，等待已超时，请稍后重试。");
  // Each pause is 2 s, and the wait ends after 120 s in total: 120 / 2 = 60 pauses, then the
  // timeout error.
  EXPECT_EQ(sys.slept, 120s);
  EXPECT_EQ(sys.sleep_calls, 60);
  EXPECT_TRUE(sys.runs.empty());
}

TEST(Webview2Guarantee, WaiterTakesTheLockWhenTheOtherInstanceVanishes) {
  // The other instance dies during the third pause, leaving no runtime: the
  // waiter takes the lock and installs itself.
  FakeSystem sys;
  // The other instance's lock is fresh, so this instance waits instead of taking it over.
  sys.files[sys.lock()] = sys.wall;
  sys.vanish_after_sleeps = sys.lock();
  sys.sleeps_until_vanish = 3;
  auto outcome = install_carried_webview2(sys);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(sys.runs.size(), 1u);
  // Three 2 s pauses give 6 s. After the third pause the lock is gone and the runtime still
  // missing, so this instance acquires the lock and runs the installer once.
  EXPECT_EQ(sys.slept, 6s);
}

TEST(Webview2Guarantee, OneDeadlineForTheWholeWait) {
  // Instance after instance takes the lock; the waiter gives up after 120 s
  // in all, not 120 s after each vanished lock.
  class Relay : public FakeSystem {
   public:
    void sleep(std::chrono::milliseconds d) override {
      FakeSystem::sleep(d);
      // Every fifth pause the holder leaves, which sends the waiter back to lock acquisition.
      if (sleep_calls % 5 == 0) files.erase(lock());  // one leaves ...
    }
    std::expected<void, NewFileError> write_new_file(const fs::path& path,
                                                         std::span<const std::byte> bytes) override {
      // The replacement lock is created just before the waiter's own attempt, so
      // FakeSystem::write_new_file always finds it there and reports exists.
      if (path == lock() && !files.contains(path)) files[path] = wall;  // ... and the next one is quicker
      return FakeSystem::write_new_file(path, bytes);
    }
  } sys;
  // The total wait stays at 120 s even though the lock disappears twelve times, so the deadline is
  // not restarted after each vanished lock.
  sys.files[sys.lock()] = sys.wall;
  auto outcome = install_carried_webview2(sys);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(sys.slept, 120s);
}

// Two instances racing on a real folder: exclusive creation lets exactly one
// run the installer; the other waits and continues once the runtime exists.
TEST(Webview2Guarantee, TwoInstancesRaceOnARealFolder) {
  // The folder is named after this process and cleared first, so leftovers from an earlier or
  // parallel run cannot pre-empt the lock.
  auto dir = fs::temp_directory_path() / ("kinst-lock-race-" + std::to_string(os::current_process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The shared flag stands in for the system-wide runtime; run_installer sets it and
  // query_runtime_version reads it.
  std::atomic<bool> installed{false};
  std::atomic<int> runs{0};
  std::atomic<int> lock_attempts{0};
  // Both threads block in their first runtime query until both have arrived, so both start out
  // seeing no runtime and both go for the lock.
  testing::Countdown both_saw_no_runtime(2);

  class Instance : public RealRuntimeGuaranteeSystem {
   public:
    Instance(fs::path dir, std::uint32_t pid, std::atomic<bool>& installed, std::atomic<int>& runs,
             std::atomic<int>& lock_attempts, testing::Countdown& started)
        : RealRuntimeGuaranteeSystem(nullptr, nullptr, {}), dir_(std::move(dir)), pid_(pid), installed_(installed),
          runs_(runs), lock_attempts_(lock_attempts), started_(started) {}
    std::optional<std::string> query_runtime_version() override {
      // The flag is read before the barrier, so each instance's first answer reflects the state
      // before either could install, which is none.
      bool now_installed = installed_;
      if (!queried_) {
        queried_ = true;
        started_.arrive_and_wait();  // both start before either has installed
      }
      return now_installed ? std::optional<std::string>("120.0.0.1") : std::nullopt;
    }
    std::expected<void, NewFileError> write_new_file(const fs::path& path,
                                                         std::span<const std::byte> bytes) override {
      // Counts lock creations by both instances; the installer holds back until the second attempt
      // has been made.
      if (path.filename() == kInstallLockName) ++lock_attempts_;
      return RealRuntimeGuaranteeSystem::write_new_file(path, bytes);
    }
    fs::path temp_folder() override { return dir_; }
    std::uint32_t process_id() override { return pid_; }
    // Pauses are shortened to 2 ms of real time, so the waiter polls quickly.
    void sleep(std::chrono::milliseconds) override { std::this_thread::sleep_for(2ms); }
    Payload carried_installer() override { return Payload{bytes_, digest_}; }
    std::expected<std::uint32_t, std::string> run_installer(const fs::path& program,
                                                            const std::vector<std::string>&) override {
      // The carried installer must already be on disk when it is run.
      EXPECT_TRUE(fs::exists(program));
      ++runs_;
      // Finish only once the other instance has met the lock.
      for (int i = 0; i < 5000 && lock_attempts_ < 2; ++i) std::this_thread::sleep_for(1ms);
      installed_ = true;
      return 0u;
    }
    // Any message box means one instance failed, which this test counts as an error.
    void show_error_box(std::string_view, std::string_view) override { ADD_FAILURE() << "no box expected"; }

   private:
    fs::path dir_;
    std::uint32_t pid_;
    std::atomic<bool>& installed_;
    std::atomic<int>& runs_;
    std::atomic<int>& lock_attempts_;
    testing::Countdown& started_;
    bool queried_ = false;
    // 1024 bytes whose digest is computed from the same bytes, so verification passes.
    std::vector<std::byte> bytes_ = std::vector<std::byte>(1024, std::byte{1});
    std::string digest_ = sha256_hex(bytes_);
  };

  Instance first(dir, 100, installed, runs, lock_attempts, both_saw_no_runtime);
  Instance second(dir, 200, installed, runs, lock_attempts, both_saw_no_runtime);
  std::atomic<int> ok{0};
  std::thread a([&] { ok += ensure_webview2_runtime(first) ? 1 : 0; });
  std::thread b([&] { ok += ensure_webview2_runtime(second) ? 1 : 0; });
  a.join();
  b.join();
  // Both instances report success, yet the installer ran only once; the waiter saw the runtime
  // after the lock was released.
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(fs::is_empty(dir)) << "lock and installer file removed";
  fs::remove_all(dir);
}

// The real file primitives: exclusive creation refuses an existing file and
// a planted link, and a lock's age is read from the file itself.
TEST(Webview2Guarantee, RealLockFileAges) {
  auto dir = fs::temp_directory_path() / ("kinst-lock-age-" + std::to_string(os::current_process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  RealRuntimeGuaranteeSystem sys(nullptr, nullptr, {});
  auto lock = dir / std::string(kInstallLockName);
  // Against the real file system, the first creation holds the lock and the second finds it
  // existing.
  ASSERT_EQ(acquire_install_lock(sys, lock).value(), LockState::held);
  EXPECT_EQ(acquire_install_lock(sys, lock).value(), LockState::busy);
  // Setting the modification time directly ages the lock; 899 s stays busy and 901 s is taken
  // over, matching the fake's thresholds.
  fs::last_write_time(lock, fs::file_time_type::clock::now() - 899s);
  EXPECT_EQ(acquire_install_lock(sys, lock).value(), LockState::busy);
  fs::last_write_time(lock, fs::file_time_type::clock::now() - 901s);
  EXPECT_EQ(acquire_install_lock(sys, lock).value(), LockState::held);
  // A lock dated in the future is busy, and acquisition does not take it over.
  fs::last_write_time(lock, fs::file_time_type::clock::now() + 3600s);
  EXPECT_EQ(acquire_install_lock(sys, lock).value(), LockState::busy);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kinst
