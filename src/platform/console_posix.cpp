// POSIX implementation of the console start: no console exists here, so the
// program simply runs detached from the installer.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/posix_spawn.h"
#include "platform/thread.h"

namespace kinst::os {

std::expected<void, std::error_code> start_in_new_console(const std::filesystem::path& cmd,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::filesystem::path>& working_folder,
                                                          const EnvEntries& environment) {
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
