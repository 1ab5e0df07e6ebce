// POSIX implementation of the thread starts.
#include "platform/threads.h"

#include <pthread.h>

#include <thread>

namespace kinst::os {

// Catching everything turns the std::system_error that std::thread throws when no thread can start
// into false, so the noexcept promise holds and false means the work never ran.
bool start_detached_thread(std::function<void()> work) noexcept {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (...) {
    return false;
  }
}

namespace {
// Start routine for pthread_create: the argument is the address of the caller's std::function,
// which is called in place.
void* thread_entry(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  bool ok = ::pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  pthread_t thread{};
  // The thread reads `work` through this pointer; the join below keeps the caller's object alive
  // until the thread is done with it.
  ok = ok && ::pthread_create(&thread, &attr, thread_entry, const_cast<std::function<void()>*>(&work)) == 0;
  ::pthread_attr_destroy(&attr);
  // The attribute object is destroyed before either outcome is reported.
  if (!ok) return false;
  ::pthread_join(thread, nullptr);
  return true;
}

}  // namespace kinst::os
