// Loads system DLLs from the system folder only (see system_library.h).
#include "platform/system_library.h"

namespace kinst::os {

HMODULE load_system_library(const wchar_t* file_name) {
  return ::LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace kinst::os
