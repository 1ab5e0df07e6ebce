#include "process/runner.h"

#include <algorithm>

#include "platform/folders.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "process/child_run.h"
#include "process/redact.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"
#include "support/case_fold.h"

namespace kinst {

namespace fs = std::filesystem;

namespace {

InstallError start_failed() { return make_install_error(InstallErrorCode::CommandStartFailed, kCommandStartFailedMessage); }
InstallError timed_out() { return make_install_error(InstallErrorCode::CommandFailed, kCommandTimeoutMessage); }
InstallError read_failed() {
  return make_install_error(InstallErrorCode::CommandFailed, kCommandOutputReadFailedMessage);
}

bool ends_with_exe(const fs::path& p) {
  return ascii_lower(path_to_utf8(p.extension())) == ".exe";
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

// `cut`: the bytes are the head of a longer stream.  Its last character
// may be cut in two: that half is dropped, not decoded into U+FFFD, so a
// secret running on past the head still starts the way it is known.  The
// secrets go first: a pattern may mask only part of one.
std::string clean_output(std::string_view bytes, bool cut, const SecretMask* secrets) {
  if (cut) bytes = bytes.substr(0, uncut_utf8_length(bytes));
  std::string text = decode_utf8_lossy(bytes);
  if (secrets != nullptr && !secrets->empty()) {
    text = cut ? secrets->apply_to_head(std::move(text)) : secrets->apply(std::move(text));
  }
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

std::optional<std::string> first_output_line(const CommandOutput& output) {
  if (auto line = first_nonempty_line(output.stdout_text)) return line;
  return first_nonempty_line(output.stderr_text);
}

void configure_hidden_process(os::ProcessSpec& spec) {
  os::suppress_error_dialogs_once();
  spec.creation_flags = os::kCreateNoWindow;
}

std::expected<CommandOutput, InstallError> run_command(std::string_view program, const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout, const Env& env,
                                                       const RunOptions& options) {
  try {
    const std::optional<std::string> child_path = build_child_path(program, env);
    const std::optional<fs::path> file = locate_program(program, child_path, env);
    if (!file) return std::unexpected(start_failed());
    // A command line ends at a NUL: the child would read the argument cut
    // short (and every argument after it lost), so such a run never starts.
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find('\0') != a.npos; })) {
      return std::unexpected(start_failed());
    }
    // cmd.exe would read a line break as the end of the command.
    if (is_batch_script(path_to_utf8(*file)) &&
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find_first_of("\r\n") != a.npos; })) {
      return std::unexpected(start_failed());
    }

    os::ProcessSpec spec;
    spec.program = *file;
    spec.args = args;
    // Any spelling of the name is replaced, so the child sees one PATH.
    spec.environment = child_path ? with_search_path(env.entries(), *child_path) : env.entries();
    configure_hidden_process(spec);

    auto run = run_child(std::move(spec), ChildRunLimits{.timeout = timeout});
    if (!run) {
      switch (run.error().kind) {
        case ChildRunError::Kind::TimedOut:
        case ChildRunError::Kind::Cancelled:
          return std::unexpected(timed_out());
        case ChildRunError::Kind::ReadFailed:
          return std::unexpected(read_failed());
        case ChildRunError::Kind::StartFailed:
        case ChildRunError::Kind::WaitFailed:
          return std::unexpected(start_failed());
      }
    }
    CommandOutput output;
    if (options.raw_stdout_limit > 0) output.raw_stdout = run->stdout_bytes.substr(0, options.raw_stdout_limit);
    output.stdout_text = clean_output(run->stdout_bytes, run->stdout_cut, options.secrets);
    output.stderr_text = clean_output(run->stderr_bytes, run->stderr_cut, options.secrets);
    output.code = run->code;
    output.success = run->code == 0;
    return output;
  } catch (const std::exception&) {
    // Out of memory or threads: the run could not be carried out.
    return std::unexpected(start_failed());
  }
}

RunProgram command_runner(const Env& env, SecretMask secrets) {
  return [&env, secrets = std::move(secrets)](const fs::path& program, const std::vector<std::string>& args,
                                              std::chrono::milliseconds limit) {
    return run_command(path_to_utf8(program), args, limit, env, RunOptions{.secrets = &secrets});
  };
}

}  // namespace kinst
