// The operating-system calls the rest of the installer makes.  One
// implementation per system (os_posix.cpp, os_win32.cpp) behind one interface.
#pragma once

namespace kinst::os {

// Ends the process now with the code: standard streams are flushed, static
// destructors do not run (worker threads may still be using them).
[[noreturn]] void exit_process_now(int code);

}  // namespace kinst::os
