// Processes: this one (its id, path, arguments and exit) and the children it
// starts, waits for and ends.  One implementation per system
// (processes_posix.cpp, processes_win32.cpp) behind one interface.  Text is
// UTF-8 everywhere; conversion to wide strings happens only in the Windows
// implementation.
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

// ---------------------------------------------------------------- this process

std::uint32_t current_process_id();

// The running executable's own path, when the system tells it.
std::optional<std::filesystem::path> current_executable_path();

// The program's arguments as UTF-8, its own name first.  On Windows they are
// read again from the wide command line: `argv` is in the ANSI code page there
// and loses every character outside it.
std::vector<std::string> program_arguments(int argc, char** argv);

// What this process has used so far: the largest its resident set (working
// set) has been, and its processor time, user and system.  The benchmarks'
// children report their own with it.
struct ProcessUsage {
  std::uint64_t peak_bytes = 0;
  double cpu_seconds = 0;
};
ProcessUsage own_usage();

// ---------------------------------------------------------------- programs

// Finds a program given by bare name.  Searched, in order: the entries of
// `child_path` (the PATH the child will get; the installer's PATH from `env`
// when absent), the installer's own folder, on Windows the system folder and
// the Windows folder, then the installer's PATH.  Empty entries are skipped.
// On Windows the name gets ".exe" when it has no dot (windows_search_name);
// on POSIX only executable files count.
std::optional<std::filesystem::path> find_program(std::string_view bare_name,
                                                  const std::optional<std::string>& child_path, const Env& env);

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
};

std::expected<ChildProcess, std::error_code> start_process(const ProcessSpec& spec);

// Whether a start of `program` that failed with `error` may succeed when
// tried again a moment later, nothing having changed on the caller's side.
// Windows: the program file held open without sharing by another process
// (ERROR_SHARING_VIOLATION: a virus scanner reading a program just written),
// access refused to a program file that exists (ERROR_ACCESS_DENIED, the
// same scanner; never for a folder), and Wine's ERROR_INTERNAL_ERROR, given
// when the new process ended inside Wine's own start-up before any of the
// program ran.  POSIX: ETXTBSY, the file still open for writing somewhere.
// Nothing else: a missing file, a file that is no program, ... fail the same
// way every time.
bool is_transient_start_error(const std::filesystem::path& program, const std::error_code& error);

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

// Runs the program with the arguments (no console window, no shell) and
// waits for it without a time limit.  The exit code as the system reports
// it, or the system error text when it could not be started or waited for.
std::expected<std::uint32_t, std::string> run_and_wait(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args);

// ---------------------------------------------------------------- consoles
// Starting a program in a console window of its own that outlives the
// installer: the way the Hermes terminal is opened.  Unlike the runner's
// children it is visible, its standard streams are not redirected, it is in
// no job and nobody waits for it.

// The Windows creation flag of a child with a new console.
inline constexpr std::uint32_t kCreateNewConsole = 0x10;

// Starts the command interpreter `cmd` (a full path such as COMSPEC, never
// searched) with `args` and the environment `environment`, in
// `working_folder` when given (else the installer's own), and lets it run on.
// Windows: CREATE_NEW_CONSOLE, each argument written by cmd.exe's own rules
// (make_cmd_command_line), the process error mode left as the child would
// have it.  POSIX (where tests play the interpreter): the child in a session
// of its own, reaped in the background.  Fails with the system's error when
// it cannot be started, a missing working folder included.
std::expected<void, std::error_code> start_in_new_console(const std::filesystem::path& cmd,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::filesystem::path>& working_folder,
                                                          const EnvEntries& environment);

}  // namespace kinst::os
