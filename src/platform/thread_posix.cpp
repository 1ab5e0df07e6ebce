/*
 * Runs the work on a std::thread that is detached at once, and answers false when the thread
 * cannot be started.
 */
#include "platform/thread.h"

#include <thread>

namespace kinst::os {

bool start_detached_thread(std::function<void()> work) noexcept {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace kinst::os
