#include "detector/program_runner.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "installer/process/runner.h"
#include "platform/fs_probe.h"
#include "platform/os.h"

namespace kinst::detector {
namespace {

using Clock = std::chrono::steady_clock;

// Both output streams read at once, so a child never blocks on a full pipe.
class StreamReaders {
 public:
  explicit StreamReaders(const os::ChildProcess& child) : pipes_{child.stdout_pipe(), child.stderr_pipe()} {
    for (std::size_t i = 0; i < 2; ++i) threads_[i] = std::thread([this, i] { read(i); });
  }
  ~StreamReaders() { abort(); }

  // True when both streams ended by the deadline.
  bool wait(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_until(lock, deadline, [&] { return done_[0] && done_[1]; });
  }
  void abort() {
    for (auto& p : pipes_) {
      if (p) p->cancel();
    }
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  std::string take(std::size_t i) {
    std::lock_guard lock(mutex_);
    return std::move(bytes_[i]);
  }

 private:
  void read(std::size_t i) {
    std::string bytes;
    if (pipes_[i]) {
      auto r = pipes_[i]->read_to_end();
      if (r) bytes = std::move(*r);
    }
    std::lock_guard lock(mutex_);
    bytes_[i] = std::move(bytes);
    done_[i] = true;
    cv_.notify_all();
  }

  std::shared_ptr<os::OutputPipe> pipes_[2];
  std::thread threads_[2];
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string bytes_[2];
  bool done_[2] = {false, false};
};

EnvEntries with_path(const Env& env, const std::string& path) {
  EnvEntries entries = env.entries();
  bool replaced = false;
  for (auto& [name, value] : entries) {
    if (env_name_equal(name, "PATH")) {
      value = path;
      replaced = true;
    }
  }
  if (!replaced) entries.emplace_back("PATH", path);
  return entries;
}

}  // namespace

ProgramRunner direct_program_runner(Env env) {
  return [env](const ProgramRun& run, std::stop_token stop) -> std::expected<ProgramOutput, ProgramRunFailure> {
    try {
      os::ProcessSpec spec;
      spec.program = run.program;
      spec.args = run.args;
      if (run.path_env) spec.environment = with_path(env, *run.path_env);
      configure_hidden_process(spec);
      auto child = os::start_process(spec);
      if (!child) {
        return std::unexpected(fs_probe::classify_system_error(child.error()) == fs_probe::ErrorClass::PermissionDenied
                                   ? ProgramRunFailure::PermissionDenied
                                   : ProgramRunFailure::StartFailed);
      }
      const std::uint32_t pid = child->id();
      const Clock::time_point deadline = Clock::now() + run.timeout;
      StreamReaders readers(*child);
      auto end_tree = [&] {
        os::kill_process_tree(pid, std::chrono::seconds(3));
        readers.abort();
      };
      // Cancellation ends the tree at once; the waits below then return.
      std::stop_callback on_stop(stop, [pid] { os::kill_process_tree(pid, std::chrono::seconds(3)); });

      auto exited = child->wait_until(deadline);
      if (stop.stop_requested()) {
        end_tree();
        return std::unexpected(ProgramRunFailure::Cancelled);
      }
      if (!exited) {
        end_tree();
        return std::unexpected(ProgramRunFailure::StartFailed);
      }
      if (!*exited || !readers.wait(deadline)) {
        end_tree();
        return std::unexpected(ProgramRunFailure::TimedOut);
      }
      return ProgramOutput{**exited, readers.take(0), readers.take(1)};
    } catch (const std::exception&) {
      return std::unexpected(ProgramRunFailure::StartFailed);
    }
  };
}

}  // namespace kinst::detector
