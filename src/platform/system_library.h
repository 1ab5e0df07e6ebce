// Where the program's DLLs come from.  An installer is usually run from the
// Downloads folder, where any file may lie, and Windows looks for a DLL that
// is not one of its KnownDLLs in the executable's own folder first.  So the
// executable imports only KnownDLLs at load time; every other system DLL is
// loaded at run time from the system folder, through the calls here or
// through the toolchain's delay loading, which is bound to the same folder.
#pragma once

#include <string_view>

namespace kinst::os {

// First thing in the entry point, before any other thread exists: later
// loads by bare name (ours, the delay-loaded imports', the system's own)
// search the system folder only.  Nothing to do on other systems.
void limit_library_search_to_system_folder();

#ifdef _WIN32
// A DLL of the system folder by its file name ("winhttp.dll"), never one
// from the executable's folder, the current folder or PATH; null when it
// cannot be loaded.  The module stays loaded for the rest of the process.
void* load_system_library(std::string_view file_name);

// An entry point of such a module, or null (a null module included).
void* system_entry_point(void* module, const char* name);

template <typename Function>
Function system_entry_point(void* module, const char* name) {
  return reinterpret_cast<Function>(system_entry_point(module, name));
}
#endif

}  // namespace kinst::os
