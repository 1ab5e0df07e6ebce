/*
 * Gives the POSIX answers to the start-up's system calls. New files are created exclusively and
 * filled by a write loop. Children start through posix_spawn with this process's environment and
 * are reaped with waitpid. Work runs on a joined pthread with a chosen stack size, and random
 * bytes come from getrandom. The Windows-only queries answer nothing, report failure, or print to
 * standard error instead.
 */
#include "platform/os_shell.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "platform/files.h"

extern char** environ;

namespace kinst::os {
namespace {

std::string system_error_text(int code) { return error_text(std::error_code(code, std::system_category())); }

}  // namespace

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  // temp_directory_path fails when the folder it finds is missing or is not a folder; /tmp is used
  // then.
  if (ec) return "/tmp";
  return dir;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::expected<void, NewFileError> write_new_file(const std::filesystem::path& path,
                                                 std::span<const std::byte> bytes) {
  // O_EXCL fails on anything already at the path, a dangling link included, so nothing there is
  // reused; the new file is readable only by its owner (0600).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    return std::unexpected(
        NewFileError{err == EEXIST ? NewFileFailure::exists : NewFileFailure::create_failed, system_error_text(err)});
  }
  const std::byte* p = bytes.data();
  std::size_t left = bytes.size();
  // write may store fewer bytes than asked, so the loop goes on from where it stopped; an empty
  // span leaves an empty file.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(NewFileError{NewFileFailure::write_failed, system_error_text(err)});
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A failing close is reported as a failed write, because the data may not have reached the file.
  if (::close(fd) != 0) {
    int err = errno;
    return std::unexpected(NewFileError{NewFileFailure::write_failed, system_error_text(err)});
  }
  return {};
}

std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

bool remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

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
  // posix_spawn returns its error number instead of setting errno; the program is taken as a path
  // and is not searched for.
  if (rc != 0) return std::unexpected(system_error_text(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  // A child ended by a signal reads as 128 plus the signal number, so one killed by SIGKILL (9)
  // gives 137.
  return static_cast<std::uint32_t>(128 + WTERMSIG(status));
}

namespace {
void* thread_entry(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  bool ok = ::pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  pthread_t thread{};
  // The work is passed by address, which stays valid because the thread is joined before this
  // returns; a stack size the system refuses skips creation and returns false.
  ok = ok && ::pthread_create(&thread, &attr, thread_entry, const_cast<std::function<void()>*>(&work)) == 0;
  ::pthread_attr_destroy(&attr);
  if (!ok) return false;
  ::pthread_join(thread, nullptr);
  return true;
}

bool random_bytes(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked or be interrupted, so it is called until the
    // span is full; an empty span succeeds at once.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_registry_string(RegistryRoot, std::string_view, std::string_view) {
  return std::nullopt;
}

void show_error_message_box(std::string_view text, std::string_view caption) {
  std::cerr << caption << ": " << text << '\n';
  std::cerr.flush();
}

std::expected<void, std::string> open_with_default_handler(std::string_view) {
  return std::unexpected(std::string("no default URL handler is reachable from this layer"));
}

}  // namespace kinst::os
