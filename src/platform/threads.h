// Threads started outside the standard library's reach: ones nobody joins,
// and ones with a chosen stack size.  On Windows they are started natively:
// MinGW's pthreads emulation loses or crashes the start of a detached thread
// now and then when the machine is busy.
#pragma once

#include <cstddef>
#include <functional>

namespace kinst::os {

// Runs the work on a new thread that nobody waits for.  The work must not
// throw.  False when no thread could be started (the work will not run).
bool start_detached_thread(std::function<void()> work) noexcept;

// Runs the work on a new thread with exactly this stack size and joins it.
// False when the thread could not be created (the work did not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace kinst::os
