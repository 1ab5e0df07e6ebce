#include "process/runner.h"

#include <algorithm>

#include "installer/paths.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "process/output_readers.h"
#include "process/redact.h"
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

// `cut`: the bytes are the head of a longer stream.
std::string clean_output(std::string_view bytes, bool cut) {
  const std::string text = decode_utf8_lossy(bytes);
  return truncate_command_output(cut ? redact_command_output_head(text) : redact_command_output(text));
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
                                                       std::chrono::milliseconds timeout, const Env& env,
                                                       const RunOptions& options) {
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
    std::string out_bytes = readers.take(0);
    if (options.raw_stdout_limit > 0) output.raw_stdout = out_bytes.substr(0, options.raw_stdout_limit);
    output.stdout_text = clean_output(out_bytes, readers.cut(0));
    output.stderr_text = clean_output(readers.take(1), readers.cut(1));
    output.code = code;
    output.success = code == 0;
    return output;
  } catch (const std::exception&) {
    // Out of memory or threads: the run could not be carried out.
    return std::unexpected(start_failed());
  }
}

}  // namespace kinst
