// Windows implementation of the operating-system calls.  Placeholder bodies
// until the Windows process layer lands: processes are started with
// CreateProcessW (CREATE_NO_WINDOW, pipes for output, a job object for the
// tree), programs are found with windows_program_search_dirs and command
// lines come from windows_command_line.h.
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "platform/env.h"
#include "platform/os.h"

namespace kinst::os {

namespace fs = std::filesystem;

void exit_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // TerminateProcess, not ExitProcess: no DLL detach handlers or C runtime
  // exit handlers run while worker threads may still hold their locks.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

EnvEntries current_environment() { return {}; }

std::optional<fs::path> current_executable_path() { return std::nullopt; }

bool is_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<fs::path> find_program(std::string_view, const std::optional<std::string>&, const Env&) {
  return std::nullopt;
}

void suppress_error_dialogs_once() {}

struct ChildProcess::Impl {};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;
std::uint32_t ChildProcess::id() const { return 0; }
std::shared_ptr<OutputPipe> ChildProcess::stdout_pipe() const { return nullptr; }
std::shared_ptr<OutputPipe> ChildProcess::stderr_pipe() const { return nullptr; }
void ChildProcess::detach() {}
std::expected<std::optional<int>, std::error_code> ChildProcess::wait_until(std::chrono::steady_clock::time_point) {
  return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

std::expected<ChildProcess, std::error_code> start_process(const ProcessSpec&) {
  return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

void kill_process_tree(std::uint32_t, std::chrono::milliseconds) {}

}  // namespace kinst::os
