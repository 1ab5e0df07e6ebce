// POSIX implementation of the process calls: children are started with
// posix_spawn, each leading a process group of its own when asked, so that a
// whole tree can be ended at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/posix_spawn.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"

// The environment of this process itself; children get it whenever their spec carries none, and
// run_and_wait always passes it on.
extern char** environ;

namespace kinst::os {

namespace fs = std::filesystem;

// Flushes the C++ streams and then every C stream, because _Exit runs no atexit handlers or static
// destructors and would otherwise drop buffered output.
void exit_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

// Reads the /proc/self/exe link, so where /proc is not mounted or readable the result is empty
// rather than a guess.
std::optional<fs::path> current_executable_path() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self;
}

// Copies argv[0] through argv[argc-1] as given, so element 0 is the program name as it was
// invoked.
std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

ProcessUsage own_usage() {
  ProcessUsage usage;
  struct rusage self {};
  if (::getrusage(RUSAGE_SELF, &self) == 0) {
    // Kilobytes on Linux.
    usage.peak_bytes = static_cast<std::uint64_t>(self.ru_maxrss) * 1024;
    // Whole seconds plus microseconds, e.g. tv_sec 2 and tv_usec 500000 give 2.5.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    usage.cpu_seconds = seconds(self.ru_utime) + seconds(self.ru_stime);
  }
  // The resident set's high-water mark of this program's own memory: the
  // maximum above can carry a parent's from before this program started.
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    // Only a line in the exact "VmHWM: <n> kB" form is parsed. If none matches or the file cannot
    // be opened, the getrusage figure set above is kept.
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) {
        usage.peak_bytes = kb * 1024;
        break;
      }
    }
    std::fclose(status);
  }
  return usage;
}

namespace {

bool is_executable_file(const fs::path& path) { return os::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0; }

std::error_code last_error() { return {errno, std::system_category()}; }

// Resets the descriptor to -1, so closing it twice, or after its ownership has been handed off,
// does nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Search order: the child's PATH (or the installer's when the child has none), then this
// executable's folder, then the installer's PATH again. Empty entries are skipped. The first
// candidate that is a regular file with execute permission wins. With no child PATH, each
// installer directory is checked twice.
std::optional<fs::path> find_program(std::string_view bare_name, const std::optional<std::string>& child_path,
                                     const Env& env) {
  if (bare_name.empty()) return std::nullopt;
  const std::string installer_path = env.get("PATH").value_or("");
  std::vector<std::string> dirs = split_path_list(child_path.value_or(installer_path), PathListStyle::Posix);
  if (auto self = current_executable_path()) dirs.push_back(self->parent_path().string());
  for (std::string& dir : split_path_list(installer_path, PathListStyle::Posix)) dirs.push_back(std::move(dir));
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    fs::path candidate = path_from_utf8(dir) / path_from_utf8(bare_name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

void suppress_error_dialogs_once() {}

namespace {

// The read end of a child's output plus a self-pipe. A byte written to the self-pipe wakes a
// reader blocked in poll.
class PosixOutputPipe final : public OutputPipe {
 public:
  PosixOutputPipe(int fd, int cancel_read, int cancel_write)
      : fd_(fd), cancel_read_(cancel_read), cancel_write_(cancel_write) {}
  ~PosixOutputPipe() override {
    close_fd(fd_);
    close_fd(cancel_read_);
    close_fd(cancel_write_);
  }

  // Keeps at most the first `keep` bytes but reads until EOF, so the child never blocks on a full
  // pipe. For example, with keep 100, a first read of 64 KiB is cut to 100 bytes. Each later read
  // lands at offset 100 and is trimmed back to 100.
  std::expected<std::string, std::error_code> read_to_end(std::size_t keep) override {
    std::string bytes;
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel_read_, POLLIN, 0}};
      // Waits without a timeout; only data, EOF, an error or a cancel byte ends the wait.
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      // Cancellation is checked before data and the cancel byte is never drained, so once cancel()
      // has been called, this call and every later one ends as canceled.
      if (fds[1].revents != 0) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
      if (fds[0].revents == 0) continue;
      const std::size_t old = bytes.size();
      bytes.resize(old + kChunk);
      const ssize_t n = ::read(fd_, bytes.data() + old, kChunk);
      if (n < 0) {
        bytes.resize(old);
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(last_error());
      }
      // Past `keep` the same room at the end is read into again and again.
      bytes.resize(std::min(old + static_cast<std::size_t>(n), keep));
      // A zero-byte read means every write end is closed. That needs the parent's copies closed
      // too, which start_process does after spawning.
      if (n == 0) return bytes;
    }
  }

  // The write end is non-blocking, so this never stalls even if earlier cancel bytes have filled
  // the pipe.
  void cancel() override {
    const char byte = 1;
    // One byte is enough; a full pipe already wakes the reader.
    [[maybe_unused]] const ssize_t n = ::write(cancel_write_, &byte, 1);
  }

 private:
  int fd_;
  int cancel_read_;
  int cancel_write_;
};

// Owns both ends; -1 means none. Ownership is handed off by setting a field to -1 so the
// destructor skips it.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  // Close-on-exec from the start, so that a child started at the same time by
  // another thread never inherits an end and holds our pipe open.
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// Moves data.read and a fresh cancel pipe into the reader and clears all three fields so the Pipe
// destructors leave them open. On failure, data keeps its read end and closes it itself.
std::expected<std::shared_ptr<OutputPipe>, std::error_code> make_output_pipe(Pipe& data) {
  Pipe cancel;
  if (!cancel.open()) return std::unexpected(last_error());
  ::fcntl(cancel.write, F_SETFL, O_NONBLOCK);
  auto pipe = std::make_shared<PosixOutputPipe>(data.read, cancel.read, cancel.write);
  data.read = cancel.read = cancel.write = -1;
  return pipe;
}

// Gives -1 when the build lacks the syscall or the kernel refuses it; wait_until then falls back
// to sleeping between checks.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  (void)pid;
  return -1;
#endif
}

// A normal exit gives its status 0..255. A signal gives the negated signal number, e.g. SIGKILL
// (9) gives -9. Anything else gives -1.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

}  // namespace

// pid is -1 when no child is owned, including after detach().
struct ChildProcess::Impl {
  pid_t pid = -1;
  int pidfd = -1;
  bool reaped = false;
  int code = 0;
  std::shared_ptr<OutputPipe> out;
  std::shared_ptr<OutputPipe> err;

  // A child still owned and not yet reaped is killed and then waited for, so destroying a
  // ChildProcess blocks until the child is gone and leaves no zombie.
  ~Impl() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close_fd(pidfd);
  }

  // True when the child has been reaped now or before.
  std::expected<bool, std::error_code> try_reap() {
    // A pid can be collected only once, so the first result is cached and returned on every later
    // call.
    if (reaped) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return false;
    if (r < 0) {
      // An interrupted wait counts as "not yet"; wait_until simply checks again.
      if (errno == EINTR) return false;
      return std::unexpected(last_error());
    }
    reaped = true;
    code = exit_code_of(status);
    return true;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, so the unique_ptr can be moved and destroyed.
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(impl_->pid); }
std::shared_ptr<OutputPipe> ChildProcess::stdout_pipe() const { return impl_->out; }
std::shared_ptr<OutputPipe> ChildProcess::stderr_pipe() const { return impl_->err; }

void ChildProcess::detach() { impl_->pid = -1; }

// Returns the exit code once reaped, an empty optional when the deadline passes first, and an
// error when waitpid fails.
std::expected<std::optional<int>, std::error_code> ChildProcess::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  auto backoff = microseconds(50);
  for (;;) {
    auto reaped = impl_->try_reap();
    if (!reaped) return std::unexpected(reaped.error());
    if (*reaped) return impl_->code;
    const auto now = steady_clock::now();
    if (now >= deadline) return std::optional<int>();
    // Adds a millisecond so truncation never wakes early: 2.4 ms left becomes 2 ms, plus 1 gives
    // 3.
    const auto left = duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    if (impl_->pidfd >= 0) {
      pollfd fd{impl_->pidfd, POLLIN, 0};
      // The pidfd turns readable when the child exits. The 60 s cap keeps the value in int range,
      // and the loop rechecks afterwards.
      const int wait_ms = static_cast<int>(std::min<milliseconds::rep>(left.count(), 60'000));
      if (::poll(&fd, 1, wait_ms) < 0 && errno != EINTR) return std::unexpected(last_error());
    } else {
      // Without a process descriptor: poll the exit with a growing pause.
      std::this_thread::sleep_for(std::min<microseconds>(backoff, duration_cast<microseconds>(left)));
      // Pauses of 50, 100, 200 … 6400 µs, then 10 ms from then on.
      backoff = std::min<microseconds>(backoff * 2, milliseconds(10));
    }
  }
}

namespace {

// Starts the child; `out` and `err` (both or neither) become its standard
// output and error, and `null_streams` puts all three on /dev/null.
std::expected<pid_t, std::error_code> spawn_child(const ProcessSpec& spec, const Pipe* out, const Pipe* err,
                                                  bool null_streams) {
  SpawnSetup setup;
  posix_spawn_file_actions_t& actions = setup.actions;
  posix_spawnattr_t& attr = setup.attr;

  // dup2 copies do not carry close-on-exec, so only descriptors 1 and 2 reach the child; the
  // original pipe ends close at exec.
  if (out != nullptr && err != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, out->write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err->write, STDERR_FILENO);
  }
  if (null_streams) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with nothing blocked and every handler at its default, whatever this process
  // has set. With kCreateNoWindow it also gets a new session and so leads its own process group,
  // which kill_process_tree relies on.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if ((spec.creation_flags & kCreateNoWindow) != 0) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  // posix_spawn does not search PATH, so spec.program must already be a path; it also becomes
  // argv[0].
  const std::string program = spec.program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::optional<SpawnEnvironment> environment;
  char** env_block = environ;
  // The optional lives to the end of this function, so the block passed below stays valid through
  // the spawn.
  if (spec.environment) env_block = environment.emplace(*spec.environment).data();

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env_block);
  // posix_spawn reports failure through its return value, not errno.
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
  return pid;
}

}  // namespace

std::expected<ChildProcess, std::error_code> start_process(const ProcessSpec& spec) {
  Pipe out;
  Pipe err;
  // If the first pipe opens and the second fails, errno comes from the failing pipe2 and the Pipe
  // destructors close whatever opened.
  if (spec.capture_output && (!out.open() || !err.open())) return std::unexpected(last_error());
  auto pid = spec.capture_output ? spawn_child(spec, &out, &err, false) : spawn_child(spec, nullptr, nullptr, false);
  if (!pid) return std::unexpected(pid.error());

  auto impl = std::make_unique<ChildProcess::Impl>();
  impl->pid = *pid;
  impl->pidfd = open_pidfd(*pid);
  ChildProcess child(std::move(impl));
  // The parent's write ends must close, or the readers would never see EOF.
  if (spec.capture_output) {
    close_fd(out.write);
    close_fd(err.write);
    auto o = make_output_pipe(out);
    auto e = make_output_pipe(err);
    // Returning an error here destroys child, and its Impl kills and reaps the process that was
    // just started.
    if (!o || !e) return std::unexpected(o ? e.error() : o.error());
    child.impl_->out = std::move(*o);
    child.impl_->err = std::move(*e);
  }
  return child;
}

// ETXTBSY means the executable is still open for writing somewhere, for example just copied, so a
// retry can succeed.
bool is_transient_start_error(const std::filesystem::path&, const std::error_code& error) {
  return error.category() == std::system_category() && error.value() == ETXTBSY;
}

std::error_code start_detached(const ProcessSpec& spec) {
  auto pid = spawn_child(spec, nullptr, nullptr, true);
  if (!pid) return pid.error();
  // Nobody else waits for it: a thread of its own collects its exit status
  // so that it leaves no zombie behind.
  try {
    // Copies the pid into the thread. If the thread cannot be created, the exception is swallowed
    // and the child is left unreaped.
    std::thread([p = *pid] {
      int status = 0;
      while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return {};
}

// The duration is unused here. A negative pid signals the whole group.
void kill_process_tree(std::uint32_t pid, std::chrono::milliseconds) {
  // The child leads its own group; its descendants stay in it unless they
  // left on purpose.  Killing a group waits for nothing.
  if (pid > 1) ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

// Runs with this process's streams and environment and blocks until the child ends. A signal death
// maps to 128 plus its number, as shells do; e.g. SIGTERM (15) gives 143.
std::expected<std::uint32_t, std::string> run_and_wait(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, owned[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(error_text(std::error_code(rc, std::system_category())));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(error_text(last_error()));
  }
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  return static_cast<std::uint32_t>(128 + WTERMSIG(status));
}

std::expected<void, std::error_code> start_in_new_console(const std::filesystem::path& cmd,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::filesystem::path>& working_folder,
                                                          const EnvEntries& environment) {
  // Starts the command in a new session with the given environment replacing this process's own.
  // No terminal window is opened, and the child keeps this process's standard streams.
  SpawnSetup setup;
  // A missing folder makes the spawn itself fail, as on Windows.
  if (working_folder) posix_spawn_file_actions_addchdir_np(&setup.actions, working_folder->c_str());
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);

  const std::string file = cmd.string();
  std::vector<std::string> owned_args = {file};
  owned_args.insert(owned_args.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned_args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  SpawnEnvironment envp(environment);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
  // Nobody waits for the console; this thread only keeps it from lingering
  // as a zombie once it ends.
  (void)start_detached_thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}

}  // namespace kinst::os
