// Loading a DLL of the system at run time.  The installer is often started
// from the Downloads folder, where a planted DLL of the same name would be
// found first by the default search order; system DLLs that are not
// KnownDLLs are therefore loaded from the system folder only.  Windows only.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace kinst::os {

// The DLL `file_name` (e.g. L"winhttp.dll") from the system folder, or null
// with the thread's last error set.  The module stays loaded for the life of
// the process: callers keep the entry points they look up.
HMODULE load_system_library(const wchar_t* file_name);

// An entry point of a module as a typed function pointer, or null.
template <typename Function>
Function system_entry_point(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace kinst::os

#endif
