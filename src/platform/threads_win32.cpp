// Windows implementation of the thread starts.
#include "platform/threads.h"

#include <windows.h>
#include <process.h>

#include <memory>

namespace kinst::os {

namespace {

// Body of a detached thread: it takes ownership of the heap copy made by start_detached_thread and
// deletes it once the work returns.
unsigned __stdcall run_work(void* arg) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  (*work)();
  return 0;
}

DWORD WINAPI thread_entry(LPVOID arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}

}  // namespace

bool start_detached_thread(std::function<void()> work) noexcept {
  std::function<void()>* owned = nullptr;
  try {
    // The work moves to the heap so that it outlives this call; from here on either run_work or
    // the failure branch below frees it.
    owned = new std::function<void()>(std::move(work));
  } catch (...) {
    return false;
  }
  // _beginthreadex rather than CreateThread: the thread uses the C runtime.
  uintptr_t handle = _beginthreadex(nullptr, 0, run_work, owned, 0, nullptr);
  if (handle == 0) {
    // No thread took the copy, so it is freed here.
    delete owned;
    return false;
  }
  // Closing the handle only drops this process's reference; the thread keeps running and nothing
  // waits for it.
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  // STACK_SIZE_PARAM_IS_A_RESERVATION makes stack_bytes the reserved stack size rather than the
  // initially committed one.
  HANDLE thread = ::CreateThread(nullptr, stack_bytes, thread_entry, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return true;
}

}  // namespace kinst::os
