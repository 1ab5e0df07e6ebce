// Runs one external program as a hidden child: a search path with the known
// tool folders first, both output streams captured from the start, a time
// limit after which the whole process tree is ended, and output that comes
// back decoded, masked and cut.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "platform/env.h"
#include "platform/processes.h"
#include "process/secret_mask.h"

namespace kinst {

// The messages by which the runner's failures are known; callers recognise a
// time-out by COMMAND_FAILED together with kCommandTimeoutMessage.
inline constexpr std::string_view kCommandStartFailedMessage = "系统命令无法启动。";
inline constexpr std::string_view kCommandTimeoutMessage = "系统命令执行超时。";
inline constexpr std::string_view kCommandOutputReadFailedMessage = "命令输出读取失败。";

// One finished run.  A non-zero exit code is a result, not an error.  Of a
// stream longer than kKeptOutputBytes only that head is decoded and masked.
struct CommandOutput {
  std::string stdout_text;  // decoded (U+FFFD for invalid bytes), masked, at most 8192 bytes
  std::string stderr_text;  // the same for standard error
  std::optional<std::int32_t> code;
  bool success = false;  // exactly when code is 0
  // Standard output as the child wrote it (at most RunOptions::raw_stdout_limit
  // bytes), for callers that parse a document out of it; absent unless asked.
  std::optional<std::string> raw_stdout{};
  bool operator==(const CommandOutput&) const = default;
};

struct RunOptions {
  // Keep up to this many bytes of standard output unmasked and uncut in
  // CommandOutput::raw_stdout; 0 keeps none.
  std::size_t raw_stdout_limit = 0;
  // The secrets of the command that runs the child, masked by value in the
  // output before it is cut, so that a cut cannot leave part of one behind.
  const SecretMask* secrets = nullptr;
};

// Runs `program` (a full path, a relative path or a bare name) with `args`.
// `env` is the installer's environment: the child gets it, with PATH from
// build_child_path.  Callers pass whole seconds as the limit.
// Errors: COMMAND_START_FAILED (not found, not startable, waiting failed, a
// line break in an argument of a batch script), COMMAND_FAILED with
// kCommandTimeoutMessage (still running or output still open at the
// deadline; the tree has been ended), COMMAND_FAILED with
// kCommandOutputReadFailedMessage (reading the output failed).
std::expected<CommandOutput, InstallError> run_command(std::string_view program, const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout, const Env& env,
                                                       const RunOptions& options = {});

// How an installer runs a program: `run_command` over the installer's
// environment in a real run, a stand-in in tests.  Every installer is handed
// this one hook (through its install context).
using RunProgram = std::function<std::expected<CommandOutput, InstallError>(
    const std::filesystem::path& program, const std::vector<std::string>& args, std::chrono::milliseconds limit)>;

// The hook of a real run: `run_command` over `env` (which must outlive it),
// with `secrets` masked in every child's output.
RunProgram command_runner(const Env& env, SecretMask secrets = {});

// The first non-empty line of standard output, else of standard error,
// trimmed: where a tool's "--version" answer is read from.
std::optional<std::string> first_output_line(const CommandOutput& output);

// The PATH to give the child of `program`: the program's folder and the tool
// folders (for the home folder HOME, else USERPROFILE) that are missing from
// the installer's PATH, in front of it.  Nothing means: inherit PATH as it
// is (an empty program, a bare root, or a list that cannot be written).
std::optional<std::string> build_child_path(std::string_view program, const Env& env);

// Prepares a child that is started without a window: error dialogs off for
// the process (once), and CREATE_NO_WINDOW as the only creation flag.
void configure_hidden_process(os::ProcessSpec& spec);

}  // namespace kinst
