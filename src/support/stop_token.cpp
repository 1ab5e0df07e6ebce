#include "support/stop_token.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kinst {

namespace detail {
struct StopState {
  std::mutex mutex;
  std::condition_variable callback_done;
  bool stopped = false;
  std::map<std::uint64_t, std::function<void()>*> callbacks;
  std::uint64_t next_id = 1;
  std::uint64_t running_id = 0;
  std::thread::id stopping_thread;
};
}  // namespace detail

bool StopToken::stop_requested() const noexcept {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

StopSource::StopSource() : state_(std::make_shared<detail::StopState>()) {}

bool StopSource::stop_requested() const noexcept {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

bool StopSource::request_stop() {
  std::unique_lock lock(state_->mutex);
  if (state_->stopped) return false;
  state_->stopped = true;
  state_->stopping_thread = std::this_thread::get_id();
  while (!state_->callbacks.empty()) {
    auto first = state_->callbacks.begin();
    auto [id, callback] = *first;
    state_->callbacks.erase(first);
    state_->running_id = id;
    lock.unlock();
    try {
      (*callback)();
    } catch (...) {
      // A callback that throws must not keep the others from running.
    }
    lock.lock();
    state_->running_id = 0;
    state_->callback_done.notify_all();
  }
  return true;
}

StopCallback::StopCallback(const StopToken& token, std::function<void()> callback)
    : state_(token.state_), callback_(std::move(callback)) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->stopped) {
      id_ = state_->next_id++;
      state_->callbacks.emplace(id_, &callback_);
      return;
    }
  }
  callback_();
}

StopCallback::~StopCallback() {
  if (!state_ || id_ == 0) return;
  std::unique_lock lock(state_->mutex);
  if (state_->callbacks.erase(id_) != 0) return;
  // Already taken by request_stop: wait for it to finish, unless this very
  // thread is the one running it (a callback that ends its own registration).
  if (state_->stopping_thread == std::this_thread::get_id()) return;
  state_->callback_done.wait(lock, [&] { return state_->running_id != id_; });
}

}  // namespace kinst
