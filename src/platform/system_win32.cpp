// Windows implementation of the system facts and services.  Text crosses
// into UTF-16 only here, at the system boundary.
#include "platform/system.h"

#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <utility>

#include "platform/app_icon.h"
#include "platform/wide_text.h"

namespace kinst::os {

OsIdentity os_identity() { return OsIdentity{"windows", "x86_64", std::nullopt}; }

// Started by its full path in the system folder, never looked up by name.
std::optional<std::filesystem::path> version_banner_program() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buf, n)) / L"cmd.exe";
}

EnvEntries current_environment() {
  EnvEntries entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* p = block; *p != L'\0';) {
    const std::wstring_view entry(p);
    p += entry.size() + 1;
    // Entries such as "=C:=C:\dir" (the current folder per drive) have no name.
    const auto eq = entry.find(L'=');
    if (eq == std::wstring_view::npos || eq == 0) continue;
    entries.emplace_back(narrow(entry.substr(0, eq)), narrow(entry.substr(eq + 1)));
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

void set_variable_before_threads(std::string_view name, std::string_view value) {
  ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void broadcast_environment_change(std::chrono::milliseconds per_window) {
  DWORD_PTR answer = 0;
  (void)SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                            SMTO_ABORTIFHUNG, static_cast<UINT>(per_window.count()), &answer);
}

std::optional<std::string> encode_for_console(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  const UINT code_page = ::GetOEMCP();
  if (code_page == CP_UTF8) return std::string(utf8);
  const std::wstring wide = widen(utf8);
  BOOL defaulted = FALSE;
  const int n = ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, &defaulted);
  if (n <= 0 || defaulted) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, &defaulted);
  if (defaulted) return std::nullopt;
  return out;
}

std::string error_text(const std::error_code& error) {
  // The system's own wide text, not the C++ runtime's message: that one is
  // built in the ANSI code page, so a Chinese system's text would arrive as
  // GBK bytes and be garbled wherever UTF-8 is expected.
  std::string description;
  if (error.category() == std::system_category()) {
    wchar_t* message = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring_view text = n != 0 && message != nullptr ? std::wstring_view(message, n) : std::wstring_view();
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
      text.remove_suffix(1);
    }
    description = narrow(text);
    if (message != nullptr) ::LocalFree(message);
  } else {
    // The C runtime's errno texts are plain ASCII.
    description = error.message();
  }
  if (description.empty()) description = "Unknown error";
  return description + " (os error " + std::to_string(error.value()) + ")";
}

bool random_bytes(std::span<std::byte> out) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::optional<std::string> read_registry_string(RegistryRoot root, std::string_view key, std::string_view value) {
  HKEY hive = root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  DWORD flags = RRF_RT_REG_SZ | (root == RegistryRoot::local_machine_32 ? RRF_SUBKEY_WOW6432KEY : 0);
  const std::wstring wkey = widen(key);
  const std::wstring wvalue = widen(value);
  // The size can change between the two calls; try again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (::RegGetValueW(hive, wkey.c_str(), wvalue.c_str(), flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    LSTATUS rc = ::RegGetValueW(hive, wkey.c_str(), wvalue.c_str(), flags, nullptr, buffer.data(), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return std::nullopt;
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    return narrow(buffer);
  }
  return std::nullopt;
}

namespace {

// The box has no owner, so the taskbar and the task switcher show it as a
// program of its own: give it the application's icon as it appears.
HHOOK g_box_hook = nullptr;

LRESULT CALLBACK give_box_the_icon(int code, WPARAM wparam, LPARAM lparam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  // Once the box has set itself up, before it is shown.
  if (code == HC_ACTION && call && call->message == WM_INITDIALOG) {
    HWND box = call->hwnd;
    if (HICON big = application_icon(false)) ::SendMessageW(box, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (HICON small = application_icon(true)) {
      ::SendMessageW(box, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
  }
  return ::CallNextHookEx(g_box_hook, code, wparam, lparam);
}

}  // namespace

void show_error_message_box(std::string_view text, std::string_view caption) {
  std::wstring wtext = widen(text);
  std::wstring wcaption = widen(caption);
  // Boxes are shown one at a time, on the thread that starts the program.
  g_box_hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &give_box_the_icon, nullptr, ::GetCurrentThreadId());
  ::MessageBoxW(nullptr, wtext.c_str(), wcaption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  if (g_box_hook) ::UnhookWindowsHookEx(std::exchange(g_box_hook, nullptr));
}

std::expected<void, std::string> open_with_default_handler(std::string_view url) {
  std::wstring wurl = widen(url);
  auto rc = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wurl.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) return std::unexpected(error_text(std::error_code(static_cast<int>(::GetLastError()), std::system_category())));
  return {};
}

ErrorClass classify_system_error(const std::error_code& error) {
  if (error.category() != std::system_category()) return ErrorClass::Other;
  switch (error.value()) {
    case 2: case 3: case 15: case 53: case 67:
      return ErrorClass::NotFound;
    case 5: case 10013:
      return ErrorClass::PermissionDenied;
    case 10048:
      return ErrorClass::AddressInUse;
    case 10061:
      return ErrorClass::ConnectionRefused;
    case 10035:
      return ErrorClass::WouldBlock;
    case 10060: case 121: case 258: case 995: case 1460:
    case 594: case 1053: case 1121: case 5910: case 7012: case 7040: case 8014: case 8226: case 9705:
    case 13805: case 15402: case 15403:
      return ErrorClass::TimedOut;
    default:
      return ErrorClass::Other;
  }
}
}  // namespace kinst::os
