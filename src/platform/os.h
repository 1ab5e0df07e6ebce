// The operating-system calls the rest of the installer makes.  One
// implementation per system (os_posix.cpp, os_win32.cpp) behind one interface.
// Text is UTF-8 everywhere; conversion to wide strings happens only in the
// Windows implementation.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kinst {
class Env;
using EnvEntries = std::vector<std::pair<std::string, std::string>>;
}  // namespace kinst

namespace kinst::os {

// Ends the process now with the code: standard streams are flushed, static
// destructors do not run (worker threads may still be using them).
[[noreturn]] void exit_process_now(int code);

// ---------------------------------------------------------------- environment

// The variables of this process now (names and values as UTF-8).
EnvEntries current_environment();

// Tells the programs that are running that the user's environment variables
// changed (Windows: WM_SETTINGCHANGE with "Environment" to every top-level
// window, as a variable written to the registry is otherwise seen only after
// the next sign-in by what Explorer starts).  Each window gets at most
// `per_window` and hung ones are skipped.  Nothing to do elsewhere.
void broadcast_environment_change(std::chrono::milliseconds per_window = std::chrono::seconds(5));

// The running executable's own path, when the system tells it.
std::optional<std::filesystem::path> current_executable_path();

// The program's arguments as UTF-8, its own name first.  On Windows they are
// read again from the wide command line: `argv` is in the ANSI code page there
// and loses every character outside it.
std::vector<std::string> program_arguments(int argc, char** argv);

// ---------------------------------------------------------------- files

// A regular file (links followed) that exists.
bool is_regular_file(const std::filesystem::path& path);

// Finds a program given by bare name.  Searched, in order: the entries of
// `child_path` (the PATH the child will get; the installer's PATH from `env`
// when absent), the installer's own folder, on Windows the system folder and
// the Windows folder, then the installer's PATH.  Empty entries are skipped.
// On Windows the name gets ".exe" when it has no dot (windows_search_name);
// on POSIX only executable files count.
std::optional<std::filesystem::path> find_program(std::string_view bare_name,
                                                  const std::optional<std::string>& child_path, const Env& env);

// ---------------------------------------------------------------- text

// A text as a console program of this system reads it from a script file:
// on Windows in the OEM code page, or nothing when a character has no form
// there; elsewhere the UTF-8 text itself.
std::optional<std::string> encode_for_console(std::string_view utf8);

// ---------------------------------------------------------------- processes

// The Windows creation flag of a child without a console window.  On POSIX
// the same flag starts the child in a new session: no controlling terminal
// and a process group of its own, so the whole tree can be ended at once.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

// Turns off the system's error dialogs for this process and the children it
// starts (SetErrorMode with SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX),
// the first time only; concurrent first calls wait for the one doing it.
// Nothing to do on POSIX.
void suppress_error_dialogs_once();

struct ProcessSpec {
  // The file to start, as a full or relative path (never searched).
  // On Windows a ".cmd"/".bat" file runs through the system folder's cmd.exe
  // (make_batch_command_line); anything else gets make_windows_command_line.
  std::filesystem::path program;
  // The arguments after the program name; each reaches the child unchanged.
  std::vector<std::string> args;
  // The child's whole environment; absent: the installer's own.
  std::optional<EnvEntries> environment;
  // Windows creation flags; see kCreateNoWindow for their POSIX meaning.
  std::uint32_t creation_flags = 0;
  // Standard output and standard error to pipes; else inherited.  Standard
  // input is always the installer's own.
  bool capture_output = true;
  // Windows, start_detached only: the whole command line, program name
  // included, exactly as the child is to read it (a caller that must quote
  // beyond the standard rules writes it itself).  Elsewhere `args` count.
  std::optional<std::string> command_line;
};

// The read end of a child's output pipe.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Reads until the pipe's end and gives the first `keep` bytes; the rest is
  // read and dropped, so a child that writes without end costs no memory.
  // Ends early with std::errc::operation_canceled once `cancel` is called, or
  // with the system's error when a read fails.
  virtual std::expected<std::string, std::error_code> read_to_end(std::size_t keep) = 0;
  // Makes a blocked or later read_to_end return; safe from any thread.
  virtual void cancel() = 0;
};

// A started child.  Releasing it before it has been waited for ends the child
// itself (not its descendants): kill-on-release.
class ChildProcess {
 public:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  std::uint32_t id() const;
  // Null when output is not captured.
  std::shared_ptr<OutputPipe> stdout_pipe() const;
  std::shared_ptr<OutputPipe> stderr_pipe() const;

  // Waits until the child exits or the deadline passes.  The exit code (a
  // Windows code above 2147483647 reads negative; on POSIX a child ended by a
  // signal reads as minus the signal number), nothing at the deadline, or the
  // system's error when waiting fails.
  std::expected<std::optional<int>, std::error_code> wait_until(std::chrono::steady_clock::time_point deadline);

  // Lets the child run on after this handle is released; nobody waits for it.
  void detach();

 private:
  std::unique_ptr<Impl> impl_;
  friend std::expected<ChildProcess, std::error_code> start_process(const ProcessSpec& spec);

// Starts a child that nobody waits for and that outlives this process:
// standard input, output and error on the null device, no job object of
// ours, no handle kept (POSIX: a thread collects its exit status).
// `capture_output` is ignored.  The system's error when it cannot start.
std::error_code start_detached(const ProcessSpec& spec);
};

std::expected<ChildProcess, std::error_code> start_process(const ProcessSpec& spec);

// Starts a child that nobody waits for and that outlives this process:
// standard input, output and error on the null device, no job object of
// ours, no handle kept (POSIX: a thread collects its exit status).
// `capture_output` is ignored.  The system's error when it cannot start.
std::error_code start_detached(const ProcessSpec& spec);

// Ends the process and everything it started.  POSIX: the process group the
// child leads (children started with kCreateNoWindow).  Windows: the job
// object every child of start_process runs in (it holds the child and all its
// descendants); for a process id this process did not start, the system
// folder's taskkill.exe "/PID" id "/T" "/F", hidden, waited for at most
// `bounded_wait`.  Failures are ignored.
void kill_process_tree(std::uint32_t pid, std::chrono::milliseconds bounded_wait = std::chrono::seconds(30));

}  // namespace kinst::os
