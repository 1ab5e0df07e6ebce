#include "platform/sysinfo.h"

#include <windows.h>

namespace kinst::sysinfo {

OsIdentity os_identity() { return OsIdentity{"windows", "x86_64", std::nullopt}; }

// Started by its full path in the system folder, never looked up by name.
std::optional<std::filesystem::path> version_banner_program() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buf, n)) / L"cmd.exe";
}

}  // namespace kinst::sysinfo
