// Loading system DLLs from the system folder only, and binding the
// toolchain's delay loading (bcrypt, crypt32 and the other imports that are
// not KnownDLLs) to the same folder.
#include "platform/system_library.h"

#include <windows.h>
#include <delayimp.h>

#include <string>

#include "platform/wide_text.h"

namespace kinst::os {
namespace {

HMODULE from_system_folder(const std::wstring& name) {
  return ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Asked before each delay-loaded DLL is loaded: load it ourselves from the
// system folder.  When that fails the helper tries its own load by bare
// name, which the default directories limit to the same folder.
FARPROC WINAPI delay_load_hook(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  return reinterpret_cast<FARPROC>(from_system_folder(widen(info->szDll)));
}

}  // namespace

void limit_library_search_to_system_folder() {
  __pfnDliNotifyHook2 = &delay_load_hook;
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* load_system_library(std::string_view file_name) {
  return from_system_folder(widen(file_name));
}

void* system_entry_point(void* module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace kinst::os
