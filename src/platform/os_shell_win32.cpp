// Windows implementation of the start-up's and the window's system calls.
#include "platform/os_shell.h"

#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include "platform/files.h"
#include "platform/os.h"
#include "platform/wide_text.h"

namespace kinst::os {
namespace {

// Command-line quoting that CommandLineToArgvW and the C runtime read back
// as the same argument.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  // An argument without whitespace or a double quote goes in bare; an empty one still gets quotes
  // so that it is read back as an empty argument.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // Each pass takes a run of backslashes and the character after it; before a quote the run is
  // doubled and one more backslash escapes the quote, so one backslash then a quote becomes three
  // backslashes then the quote, while elsewhere the run is copied unchanged.
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      line.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(slashes * 2 + 1, L'\\');
    } else {
      line.append(slashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

DWORD WINAPI thread_entry(LPVOID arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}

std::string system_error_text(DWORD code) {
  return error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace

std::filesystem::path temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  // GetTempPathW returns 0 on failure and the needed size when the path does not fit, so both
  // cases fall back to the Windows folder's Temp.
  if (n == 0 || n > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

std::expected<void, NewFileError> write_new_file(const std::filesystem::path& path,
                                                 std::span<const std::byte> bytes) {
  // CREATE_NEW fails when the file exists; the sharing flags let other processes read, write or
  // delete it while it is open.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    bool exists = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
    return std::unexpected(NewFileError{exists ? NewFileFailure::exists : NewFileFailure::create_failed,
                                        system_error_text(err)});
  }
  const std::byte* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // WriteFile takes a DWORD length, so writes go in pieces of at most 2^30 bytes; a 2.5 GiB span
    // takes three writes.
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) {
      DWORD err = ::GetLastError();
      ::CloseHandle(file);
      return std::unexpected(NewFileError{NewFileFailure::write_failed, system_error_text(err)});
    }
    p += written;
    left -= written;
  }
  if (!::CloseHandle(file)) {
    DWORD err = ::GetLastError();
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

bool remove_file(const std::filesystem::path& path) { return ::DeleteFileW(path.c_str()) != 0; }

std::expected<std::uint32_t, std::string> run_and_wait(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args) {
  // The one process-wide error mode that every hidden child start shares.
  suppress_error_dialogs_once();
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, widen(a));
  }
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may modify the command line, so it gets the string's writable buffer; no
  // handles are inherited.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
    return std::unexpected(system_error_text(::GetLastError()));
  }
  ::CloseHandle(pi.hThread);
  DWORD code = 0;
  // A failed wait and an unreadable exit code both report the system error; the process handle is
  // closed either way.
  if (::WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(pi.hProcess, &code)) {
    DWORD err = ::GetLastError();
    ::CloseHandle(pi.hProcess);
    return std::unexpected(system_error_text(err));
  }
  ::CloseHandle(pi.hProcess);
  // The code is returned unconverted, so an exit code above 2^31 stays a large positive number
  // here.
  return static_cast<std::uint32_t>(code);
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  // STACK_SIZE_PARAM_IS_A_RESERVATION makes stack_bytes the reserved stack size, not the first
  // commit; the work's address stays valid because the thread is waited for before this returns.
  HANDLE thread = ::CreateThread(nullptr, stack_bytes, thread_entry, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return true;
}

bool random_bytes(std::span<std::byte> out) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::optional<std::string> read_registry_string(RegistryRoot root, std::string_view key, std::string_view value) {
  HKEY hive = root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  // local_machine_32 reads the machine hive through its 32-bit view; either root accepts only
  // string values.
  DWORD flags = RRF_RT_REG_SZ | (root == RegistryRoot::local_machine_32 ? RRF_SUBKEY_WOW6432KEY : 0);
  const std::wstring wkey = widen(key);
  const std::wstring wvalue = widen(value);
  // The size can change between the two calls; try again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (::RegGetValueW(hive, wkey.c_str(), wvalue.c_str(), flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // One extra character beyond the reported byte size leaves room for a terminator: 10 bytes
    // give a buffer of 6 wide characters.
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    LSTATUS rc = ::RegGetValueW(hive, wkey.c_str(), wvalue.c_str(), flags, nullptr, buffer.data(), &got);
    // The value grew since the size query; after four such attempts the lookup gives nothing.
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The buffer can be longer than the text, so it is cut at the first null character.
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    return narrow(buffer);
  }
  return std::nullopt;
}

// MB_SETFOREGROUND brings the box to the front, and the call returns only when the user closes it.
void show_error_message_box(std::string_view text, std::string_view caption) {
  std::wstring wtext = widen(text);
  std::wstring wcaption = widen(caption);
  ::MessageBoxW(nullptr, wtext.c_str(), wcaption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::expected<void, std::string> open_with_default_handler(std::string_view url) {
  std::wstring wurl = widen(url);
  auto rc = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wurl.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW signals failure with a value of 32 or less; the error text then comes from
  // GetLastError.
  if (rc <= 32) return std::unexpected(system_error_text(::GetLastError()));
  return {};
}

}  // namespace kinst::os
