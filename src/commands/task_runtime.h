// Where asynchronous commands run.
#pragma once

#include <functional>

namespace kinst {

// Runs the work on a thread of its own that nobody waits for.  Command bodies
// block on child processes and downloads, so each gets its own thread: a ten
// minute npm install must never hold up a detection started after it.
// False when no thread could be started (the work did not run).
bool spawn_task(std::function<void()> work) noexcept;

}  // namespace kinst
