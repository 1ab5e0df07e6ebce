#include "installer/process/runner.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "installer/process/redact.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "platform/windows_paths.h"
#include "support/utf8_lossy.h"

namespace kinst {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

InstallError start_failed() { return make_install_error(InstallErrorCode::CommandStartFailed, kCommandStartFailedMessage); }
InstallError timed_out() { return make_install_error(InstallErrorCode::CommandFailed, kCommandTimeoutMessage); }
InstallError read_failed() {
  return make_install_error(InstallErrorCode::CommandFailed, kCommandOutputReadFailedMessage);
}

bool ends_with_exe(const fs::path& p) {
  std::string ext = path_to_utf8(p.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext == ".exe";
}

// Where the program file is: a path with a folder part is taken as it is
// (with "name.exe" preferred when that exists), a bare name is searched.
std::optional<fs::path> locate_program(std::string_view program, const std::optional<std::string>& child_path,
                                       const Env& env) {
  const fs::path given = path_from_utf8(program);
  if (given.has_parent_path() || given.has_root_path()) {
    if (!ends_with_exe(given)) {
      fs::path with_exe = given;
      with_exe += ".exe";
      if (os::is_regular_file(with_exe)) return with_exe;
    }
    return given;
  }
  return os::find_program(program, child_path, env);
}

// Both output readers of one run, on threads of their own so that neither
// stream can fill up while the runner waits for the other or for the exit.
class OutputReaders {
 public:
  explicit OutputReaders(std::shared_ptr<os::OutputPipe> out, std::shared_ptr<os::OutputPipe> err)
      : pipes_{std::move(out), std::move(err)} {
    try {
      for (std::size_t i = 0; i < 2; ++i) threads_[i] = std::thread([this, i] { read(i); });
    } catch (...) {
      abort();
      throw;
    }
  }
  ~OutputReaders() { abort(); }

  enum class Outcome { Done, Failed, TimedOut };

  // Waits for both readers until the deadline.  Readers that have already
  // finished count even when the deadline has passed.
  Outcome join(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const auto settled = [&] { return failed_ || (done_[0] && done_[1]); };
    cv_.wait_until(lock, deadline, settled);
    if (failed_) return Outcome::Failed;
    if (done_[0] && done_[1]) return Outcome::Done;
    return Outcome::TimedOut;
  }

  // Stops both readers and waits for their threads; their bytes are dropped.
  void abort() {
    for (auto& pipe : pipes_) {
      if (pipe) pipe->cancel();
    }
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  std::string take(std::size_t i) { return std::move(bytes_[i]); }

 private:
  void read(std::size_t i) {
    bool ok = true;
    std::string bytes;
    try {
      // A child without this pipe has written nothing to it.
      if (pipes_[i]) {
        auto r = pipes_[i]->read_to_end();
        ok = r.has_value();
        if (ok) bytes = std::move(*r);
      }
    } catch (...) {
      ok = false;
    }
    std::lock_guard lock(mutex_);
    bytes_[i] = std::move(bytes);
    done_[i] = true;
    if (!ok) failed_ = true;
    cv_.notify_all();
  }

  std::shared_ptr<os::OutputPipe> pipes_[2];
  std::thread threads_[2];
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string bytes_[2];
  bool done_[2] = {false, false};
  bool failed_ = false;
};

std::string clean_output(std::string_view bytes) {
  return truncate_command_output(redact_command_output(decode_utf8_lossy(bytes)));
}

}  // namespace

std::optional<std::string> build_child_path(std::string_view program, const Env& env) {
  const fs::path given = path_from_utf8(program);
  // An empty program or a bare root has no folder: the child inherits PATH.
  if (program.empty() || (given.has_root_path() && !given.has_relative_path())) return std::nullopt;
  std::vector<std::string> folders;
  folders.push_back(path_to_utf8(given.parent_path()));  // empty for a bare name
  for (const fs::path& dir : tool_search_dirs(tool_home_dir(env), env)) folders.push_back(path_to_utf8(dir));
  return prepend_missing_folders(folders, env.get("PATH").value_or(""), kNativePathListStyle);
}

void configure_hidden_process(os::ProcessSpec& spec) {
  os::suppress_error_dialogs_once();
  spec.creation_flags = os::kCreateNoWindow;
}

void kill_process_tree(std::uint32_t pid) { os::kill_process_tree(pid); }

std::expected<CommandOutput, InstallError> run_command(std::string_view program, const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout, const Env& env) {
  try {
    const std::optional<std::string> child_path = build_child_path(program, env);
    const std::optional<fs::path> file = locate_program(program, child_path, env);
    if (!file) return std::unexpected(start_failed());
    // cmd.exe would read a line break as the end of the command.
    if (is_batch_script(path_to_utf8(*file)) &&
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find_first_of("\r\n") != a.npos; })) {
      return std::unexpected(start_failed());
    }

    os::ProcessSpec spec;
    spec.program = *file;
    spec.args = args;
    EnvEntries environment = env.entries();
    if (child_path) {
      // Any spelling of the name is replaced, so the child sees one PATH.
      std::erase_if(environment, [](const auto& kv) { return env_name_equal(kv.first, "PATH"); });
      environment.emplace_back("PATH", *child_path);
    }
    spec.environment = std::move(environment);
    spec.capture_output = true;
    configure_hidden_process(spec);

    auto child = os::start_process(spec);
    if (!child) return std::unexpected(start_failed());
    const std::uint32_t pid = child->id();
    const Clock::time_point deadline = Clock::now() + timeout;
    OutputReaders readers(child->stdout_pipe(), child->stderr_pipe());

    auto end_tree = [&] {
      if (pid != 0) kill_process_tree(pid);
      readers.abort();
    };

    auto exited = child->wait_until(deadline);
    if (!exited) return std::unexpected(start_failed());
    if (!*exited) {
      end_tree();
      return std::unexpected(timed_out());
    }
    const int code = **exited;

    switch (readers.join(deadline)) {
      case OutputReaders::Outcome::TimedOut:
        // Something the child started still holds the output open.
        end_tree();
        return std::unexpected(timed_out());
      case OutputReaders::Outcome::Failed:
        return std::unexpected(read_failed());
      case OutputReaders::Outcome::Done:
        break;
    }
    CommandOutput output;
    output.stdout_text = clean_output(readers.take(0));
    output.stderr_text = clean_output(readers.take(1));
    output.code = code;
    output.success = code == 0;
    return output;
  } catch (const std::exception&) {
    // Out of memory or threads: the run could not be carried out.
    return std::unexpected(start_failed());
  }
}

}  // namespace kinst
