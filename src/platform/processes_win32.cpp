// Windows implementation of the operating-system calls.  Text crosses into
// UTF-16 only here, at the system boundary.
//
// Every child starts suspended inside a job object of its own and is resumed
// once it is in the job, so whatever it starts is in the job too; ending the
// tree of a child this process started ends its job.  That reaches at least
// every process "taskkill /T" would (the descendants), and it also works where
// taskkill has no /T.  Only a process id this process did not start falls back
// to taskkill.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "platform/windows_command_line.h"

namespace kinst::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

void close_handle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

// The system folder (System32) and the Windows folder.
std::wstring system_dir() {
  wchar_t buf[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? std::wstring() : std::wstring(buf, n);
}

std::wstring windows_dir() {
  wchar_t buf[MAX_PATH];
  const UINT n = ::GetSystemWindowsDirectoryW(buf, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? std::wstring() : std::wstring(buf, n);
}

}  // namespace

void exit_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // TerminateProcess, not ExitProcess: no DLL detach handlers or C runtime
  // exit handlers run while worker threads may still hold their locks.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

std::optional<fs::path> current_executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) return fs::path(buf.substr(0, n));
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::optional<fs::path> find_program(std::string_view bare_name, const std::optional<std::string>& child_path,
                                     const Env& env) {
  if (bare_name.empty()) return std::nullopt;
  const std::string installer_path = env.get("PATH").value_or("");
  std::string own_dir;
  if (auto self = current_executable_path()) own_dir = path_to_utf8(self->parent_path());
  const fs::path name = path_from_utf8(windows_search_name(bare_name));
  for (const std::string& dir : windows_program_search_dirs(child_path.value_or(installer_path), own_dir,
                                                            narrow(system_dir()), narrow(windows_dir()),
                                                            installer_path)) {
    fs::path candidate = path_from_utf8(dir) / name;
    if (os::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

void suppress_error_dialogs_once() {
  // A function-local static: concurrent first callers wait for the one
  // setting it, and later calls skip it.
  static const bool done = [] {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return true;
  }();
  (void)done;
}

namespace {

// The read end of an output pipe: a named pipe opened for overlapped reads,
// so a blocked read can be given up when the runner cancels it.
class WindowsOutputPipe final : public OutputPipe {
 public:
  WindowsOutputPipe(HANDLE pipe, HANDLE read_event, HANDLE cancel_event)
      : pipe_(pipe), read_event_(read_event), cancel_event_(cancel_event) {}
  ~WindowsOutputPipe() override {
    close_handle(pipe_);
    close_handle(read_event_);
    close_handle(cancel_event_);
  }

  std::expected<std::string, std::error_code> read_to_end(std::size_t keep) override {
    std::string bytes;
    constexpr DWORD kChunk = 64 * 1024;
    for (;;) {
      if (::WaitForSingleObject(cancel_event_, 0) == WAIT_OBJECT_0) return canceled();
      const std::size_t old = bytes.size();
      bytes.resize(old + kChunk);
      OVERLAPPED ov{};
      ov.hEvent = read_event_;
      DWORD got = 0;
      if (!::ReadFile(pipe_, bytes.data() + old, kChunk, nullptr, &ov)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) {
          bytes.resize(old);
          return bytes;
        }
        if (err != ERROR_IO_PENDING) {
          bytes.resize(old);
          return std::unexpected(std::error_code(static_cast<int>(err), std::system_category()));
        }
        const HANDLE waits[2] = {read_event_, cancel_event_};
        const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0) {
          // Cancelled (or the wait failed): the read must end before the
          // buffer it writes into goes away.
          ::CancelIoEx(pipe_, &ov);
          ::GetOverlappedResult(pipe_, &ov, &got, TRUE);
          return canceled();
        }
      }
      if (!::GetOverlappedResult(pipe_, &ov, &got, TRUE)) {
        const DWORD err = ::GetLastError();
        bytes.resize(old);
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return bytes;
        if (err == ERROR_OPERATION_ABORTED) return canceled();
        return std::unexpected(std::error_code(static_cast<int>(err), std::system_category()));
      }
      // Past `keep` the same room at the end is read into again and again.
      bytes.resize(std::min<std::size_t>(old + got, keep));
    }
  }

  void cancel() override { ::SetEvent(cancel_event_); }

 private:
  static std::unexpected<std::error_code> canceled() {
    return std::unexpected(std::make_error_code(std::errc::operation_canceled));
  }

  HANDLE pipe_;
  HANDLE read_event_;
  HANDLE cancel_event_;
};

// A pipe whose write end a child gets as its output.  Both ends are made
// non-inheritable; the write end is marked inheritable only while the child is
// created (under start_lock), so no other child ever holds it open.
struct OutputPipePair {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ~OutputPipePair() {
    close_handle(read);
    close_handle(write);
  }

  std::error_code open() {
    static std::atomic<unsigned long> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\kinst-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1));
    const DWORD open_mode = PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
    const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    read = ::CreateNamedPipeW(name.c_str(), open_mode, pipe_mode | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0,
                              nullptr);
    if (read == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
      // Systems that do not know the remote-client flag; the name is local anyway.
      read = ::CreateNamedPipeW(name.c_str(), open_mode, pipe_mode, 1, 0, 64 * 1024, 0, nullptr);
    }
    if (read == INVALID_HANDLE_VALUE) {
      read = nullptr;
      return last_error();
    }
    write = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write == INVALID_HANDLE_VALUE) {
      write = nullptr;
      return last_error();
    }
    return {};
  }

  std::expected<std::shared_ptr<OutputPipe>, std::error_code> take_reader() {
    HANDLE read_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE cancel_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (read_event == nullptr || cancel_event == nullptr) {
      const std::error_code err = last_error();
      close_handle(read_event);
      close_handle(cancel_event);
      return std::unexpected(err);
    }
    auto pipe = std::make_shared<WindowsOutputPipe>(read, read_event, cancel_event);
    read = nullptr;
    return pipe;
  }
};

// Children are created one at a time, so that the handles marked for
// inheritance during one creation reach that child only.
std::mutex start_lock;

// The handles a child may inherit, given to CreateProcessW as its handle
// list: without one, a child gets every inheritable handle of the installer,
// a download's or a probe's socket among them, and holds it open as long as
// it runs.  Only handles marked inheritable may be listed (Windows refuses the
// others), each once.
class InheritList {
 public:
  InheritList() = default;
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  void add(HANDLE h) {
    DWORD flags = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetHandleInformation(h, &flags)) return;
    if ((flags & HANDLE_FLAG_INHERIT) == 0) return;
    if (std::find(handles_.begin(), handles_.end(), h) == handles_.end()) handles_.push_back(h);
  }

  bool empty() const { return handles_.empty(); }

  // The attribute list naming the handles; call once, after the last add.
  std::expected<LPPROC_THREAD_ATTRIBUTE_LIST, std::error_code> attributes() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(last_error());
    list_ = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(last_error());
    }
    return list;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The job of each child this process started and still holds, by process id.
struct JobTable {
  std::mutex mutex;
  std::map<DWORD, HANDLE> jobs;
};
JobTable& job_table() {
  static JobTable* table = new JobTable;  // used by threads that may outlive static destruction
  return *table;
}

}  // namespace

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  DWORD pid = 0;
  bool waited = false;
  bool detached = false;
  int code = 0;
  std::shared_ptr<OutputPipe> out;
  std::shared_ptr<OutputPipe> err;

  ~Impl() {
    if (process != nullptr && !waited && !detached) ::TerminateProcess(process, 1);
    close_handle(process);
    if (pid != 0) {
      JobTable& table = job_table();
      std::lock_guard lock(table.mutex);
      if (auto it = table.jobs.find(pid); it != table.jobs.end()) {
        ::CloseHandle(it->second);
        table.jobs.erase(it);
      }
    }
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::id() const { return impl_->pid; }
std::shared_ptr<OutputPipe> ChildProcess::stdout_pipe() const { return impl_->out; }
std::shared_ptr<OutputPipe> ChildProcess::stderr_pipe() const { return impl_->err; }

void ChildProcess::detach() { impl_->detached = true; }

std::expected<std::optional<int>, std::error_code> ChildProcess::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  if (impl_->waited) return impl_->code;
  for (;;) {
    const auto now = steady_clock::now();
    const auto left = now >= deadline ? milliseconds(0) : duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    const DWORD wait_ms = static_cast<DWORD>(std::min<milliseconds::rep>(left.count(), 60'000));
    const DWORD r = ::WaitForSingleObject(impl_->process, wait_ms);
    if (r == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (!::GetExitCodeProcess(impl_->process, &code)) return std::unexpected(last_error());
      impl_->waited = true;
      impl_->code = exit_code_from_windows(code);
      return impl_->code;
    }
    if (r != WAIT_TIMEOUT) return std::unexpected(last_error());
    if (steady_clock::now() >= deadline) return std::optional<int>();
  }
}

std::expected<ChildProcess, std::error_code> start_process(const ProcessSpec& spec) {
  const std::string program = path_to_utf8(spec.program);
  std::wstring application;
  std::expected<std::string, CommandLineError> line;
  if (is_batch_script(program)) {
    // Batch scripts run through the system folder's command interpreter,
    // never one found through PATH or the current folder.
    const std::wstring system = system_dir();
    if (system.empty()) return std::unexpected(last_error());
    application = system + L"\\cmd.exe";
    line = make_batch_command_line(program, spec.args);
  } else {
    application = spec.program.wstring();
    line = make_windows_command_line(program, spec.args);
  }
  if (!line) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::wstring command_line = widen(*line);

  std::wstring env_block;
  if (spec.environment) env_block = environment_block(*spec.environment);

  OutputPipePair out;
  OutputPipePair err;
  if (spec.capture_output) {
    if (auto e = out.open()) return std::unexpected(e);
    if (auto e = err.open()) return std::unexpected(e);
  }

  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return std::unexpected(last_error());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.StartupInfo.hStdOutput = spec.capture_output ? out.write : ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.StartupInfo.hStdError = spec.capture_output ? err.write : ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD flags = spec.creation_flags | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  PROCESS_INFORMATION pi{};
  BOOL created = FALSE;
  DWORD create_error = 0;
  {
    std::lock_guard lock(start_lock);
    if (spec.capture_output) {
      ::SetHandleInformation(out.write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      ::SetHandleInformation(err.write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    // The child inherits its own standard handles and nothing else.
    InheritList inherit;
    inherit.add(si.StartupInfo.hStdInput);
    inherit.add(si.StartupInfo.hStdOutput);
    inherit.add(si.StartupInfo.hStdError);
    if (!inherit.empty()) {
      auto attributes = inherit.attributes();
      if (!attributes) {
        ::CloseHandle(job);
        return std::unexpected(attributes.error());
      }
      si.lpAttributeList = *attributes;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    created = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, !inherit.empty(), flags,
                               spec.environment ? env_block.data() : nullptr, nullptr, &si.StartupInfo, &pi);
    create_error = ::GetLastError();
    // The child has its copies now; ours go, so the pipes end with the child.
    close_handle(out.write);
    close_handle(err.write);
  }
  if (!created) {
    ::CloseHandle(job);
    return std::unexpected(std::error_code(static_cast<int>(create_error), std::system_category()));
  }
  // Into the job before the first instruction runs, so every process the
  // child starts is in it too.  Where a job cannot be had the child runs
  // without one, and ending its tree falls back to taskkill.
  if (!::AssignProcessToJobObject(job, pi.hProcess)) close_handle(job);
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);

  auto impl = std::make_unique<ChildProcess::Impl>();
  impl->process = pi.hProcess;
  impl->pid = pi.dwProcessId;
  if (job != nullptr) {
    JobTable& table = job_table();
    std::lock_guard lock(table.mutex);
    // A process id is reused only after its process is gone, and with it the
    // handle that held the old entry.
    if (auto [it, inserted] = table.jobs.emplace(pi.dwProcessId, job); !inserted) {
      ::CloseHandle(it->second);
      it->second = job;
    }
  }
  ChildProcess child(std::move(impl));
  if (spec.capture_output) {
    auto o = out.take_reader();
    if (!o) return std::unexpected(o.error());
    auto e = err.take_reader();
    if (!e) return std::unexpected(e.error());
    child.impl_->out = std::move(*o);
    child.impl_->err = std::move(*e);
  }
  return child;
}

bool is_transient_start_error(const fs::path& program, const std::error_code& error) {
  if (error.category() != std::system_category()) return false;
  switch (error.value()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_INTERNAL_ERROR:
      return true;
    case ERROR_ACCESS_DENIED:
      return os::is_regular_file(program);
    default:
      return false;
  }
}

std::error_code start_detached(const ProcessSpec& spec) {
  std::wstring command_line;
  if (spec.command_line) {
    command_line = widen(*spec.command_line);
  } else {
    auto line = make_windows_command_line(path_to_utf8(spec.program), spec.args);
    if (!line) return std::make_error_code(std::errc::invalid_argument);
    command_line = widen(*line);
  }
  const std::wstring application = spec.program.wstring();
  std::wstring env_block;
  if (spec.environment) env_block = environment_block(*spec.environment);

  std::lock_guard lock(start_lock);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE null_out = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  struct Handles {
    HANDLE& a;
    HANDLE& b;
    ~Handles() {
      close_handle(a);
      close_handle(b);
    }
  } handles{null_in, null_out};
  if (null_in == INVALID_HANDLE_VALUE || null_out == INVALID_HANDLE_VALUE) return last_error();

  // Only the two null-device handles reach the child: it lives on for good,
  // and a socket or a pipe end of another run that it inherited would stay
  // open as long as it does.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return last_error();
  HANDLE inherited[2] = {null_in, null_out};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
    const std::error_code err = last_error();
    ::DeleteProcThreadAttributeList(attributes);
    return err;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in;
  si.StartupInfo.hStdOutput = null_out;
  si.StartupInfo.hStdError = null_out;
  si.lpAttributeList = attributes;
  const DWORD flags = spec.creation_flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  const BOOL created = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                                       spec.environment ? env_block.data() : nullptr, nullptr, &si.StartupInfo, &pi);
  const DWORD create_error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) return std::error_code(static_cast<int>(create_error), std::system_category());
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

void kill_process_tree(std::uint32_t pid, std::chrono::milliseconds bounded_wait) {
  {
    JobTable& table = job_table();
    std::lock_guard lock(table.mutex);
    if (auto it = table.jobs.find(pid); it != table.jobs.end()) {
      ::TerminateJobObject(it->second, 1);
      return;
    }
  }
  // A process this one did not start: the system's own tree kill.
  const std::wstring system = system_dir();
  if (system.empty() || pid == 0) return;
  ProcessSpec spec;
  spec.program = fs::path(system) / L"taskkill.exe";
  spec.args = {"/PID", std::to_string(pid), "/T", "/F"};
  spec.capture_output = false;
  suppress_error_dialogs_once();
  spec.creation_flags = kCreateNoWindow;
  auto taskkill = start_process(spec);
  if (!taskkill) return;
  (void)taskkill->wait_until(std::chrono::steady_clock::now() + bounded_wait);
  // Released unfinished after the bounded wait: it is ended, not left behind.
}

namespace {

// Splits a command line by the current C runtime's rules, the ones
// append_windows_argument writes for: the program name runs to the first
// blank (or between quotes, taken literally); then 2n backslashes before a
// quote give n and the quote opens or closes a quoted stretch, 2n+1 give n
// and a literal quote, other backslashes are literal, and inside quotes a
// doubled quote is one literal quote.
std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::vector<std::wstring> out;
  std::size_t i = 0;
  std::wstring program;
  if (i < line.size() && line[i] == L'"') {
    ++i;
    while (i < line.size() && line[i] != L'"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') program += line[i++];
  }
  out.push_back(std::move(program));
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size()) {
      const wchar_t c = line[i];
      if (c == L'\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == L'\\') {
          ++n;
          ++i;
        }
        if (i < line.size() && line[i] == L'"') {
          arg.append(n / 2, L'\\');
          if (n % 2 == 1) {
            arg += L'"';
            ++i;
          }
        } else {
          arg.append(n, L'\\');
        }
      } else if (c == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (!quoted && (c == L' ' || c == L'\t')) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    out.push_back(std::move(arg));
  }
  return out;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  for (const std::wstring& arg : split_command_line(::GetCommandLineW())) out.push_back(narrow(arg));
  return out;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

ProcessUsage own_usage() {
  ProcessUsage usage;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (::K32GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) {
    usage.peak_bytes = memory.PeakWorkingSetSize;
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    // In units of 100 ns.
    const auto seconds = [](const FILETIME& t) {
      return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    usage.cpu_seconds = seconds(kernel) + seconds(user);
  }
  return usage;
}

std::expected<std::uint32_t, std::string> run_and_wait(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args) {
  // The one process-wide error mode that every hidden child start shares.
  suppress_error_dialogs_once();
  const auto text = make_windows_command_line(path_to_utf8(program), args);
  if (!text) return std::unexpected(error_text(std::make_error_code(std::errc::invalid_argument)));
  std::wstring line = widen(*text);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
    return std::unexpected(error_text(last_error()));
  }
  ::CloseHandle(pi.hThread);
  DWORD code = 0;
  if (::WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(pi.hProcess, &code)) {
    const std::error_code error = last_error();
    ::CloseHandle(pi.hProcess);
    return std::unexpected(error_text(error));
  }
  ::CloseHandle(pi.hProcess);
  return static_cast<std::uint32_t>(code);
}

std::expected<void, std::error_code> start_in_new_console(const std::filesystem::path& cmd,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::filesystem::path>& working_folder,
                                                          const EnvEntries& environment) {
  const auto line = make_cmd_command_line(path_to_utf8(cmd), args);
  if (!line) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::wstring command_line = widen(*line);
  std::wstring block = environment_block(environment);
  const std::wstring application = cmd.wstring();
  const std::wstring folder = working_folder ? working_folder->wstring() : std::wstring();

  // No STARTF_USESTDHANDLES: the console's own streams, not the installer's.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const DWORD flags = kCreateNewConsole | CREATE_UNICODE_ENVIRONMENT;
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, block.data(),
                        working_folder ? folder.c_str() : nullptr, &si, &pi)) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

}  // namespace kinst::os
