#include "commands/task_runtime.h"

#include <exception>

#include "platform/threads.h"

namespace kinst {

bool spawn_task(std::function<void()> work) noexcept {
  try {
    return os::start_detached_thread([w = std::move(work)]() noexcept {
      try {
        w();
      } catch (...) {
        // A body that throws has already broken its own contract; the
        // registry's wrapper answers the call, nothing more can be done here.
      }
    });
  } catch (...) {
    return false;
  }
}

}  // namespace kinst
