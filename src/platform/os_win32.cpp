#include "platform/os.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

namespace kinst::os {

void exit_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // TerminateProcess, not ExitProcess: no DLL detach handlers or C runtime
  // exit handlers run while worker threads may still hold their locks.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace kinst::os
