// Threads nobody joins.  On Windows they are started natively: MinGW's
// pthreads emulation loses or crashes the start of a detached thread now and
// then when the machine is busy.
#pragma once

#include <functional>

namespace kinst::os {

// Runs the work on a new thread that nobody waits for.  The work must not
// throw.  False when no thread could be started (the work will not run).
bool start_detached_thread(std::function<void()> work) noexcept;

}  // namespace kinst::os
