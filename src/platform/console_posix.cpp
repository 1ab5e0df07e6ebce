// POSIX implementation of the console start: no console exists here, so the
// program simply runs detached from the installer.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/thread.h"

extern char** environ;

namespace kinst::os {

std::expected<void, std::error_code> start_in_new_console(const std::filesystem::path& cmd,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::filesystem::path>& working_folder,
                                                          const EnvEntries& environment) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(b);
    }
  } cleanup{&actions, &attr};
  // A missing folder makes the spawn itself fail, as on Windows.
  if (working_folder) posix_spawn_file_actions_addchdir_np(&actions, working_folder->c_str());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  const std::string file = cmd.string();
  std::vector<std::string> owned_args = {file};
  owned_args.insert(owned_args.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned_args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> owned_env;
  for (const auto& [name, value] : environment) owned_env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : owned_env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), envp.data());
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
