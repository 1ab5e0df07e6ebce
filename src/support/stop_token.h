// Cooperative cancellation: a source that asks for a stop once, tokens that
// see it, and callbacks that run when it comes.  The same shape as the
// standard library's stop tokens, built on a mutex and a condition variable:
// the standard ones wait through atomic notifications that can lose a wake-up
// with the MinGW toolchain, which left a cancelled probe hanging for good.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kinst {

namespace detail {
struct StopState;
}

class StopToken {
 public:
  // A token no source stands behind: never stopped.
  StopToken() = default;
  bool stop_requested() const noexcept;
  bool stop_possible() const noexcept { return state_ != nullptr; }

 private:
  friend class StopSource;
  friend class StopCallback;
  explicit StopToken(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::StopState> state_;
};

class StopSource {
 public:
  StopSource();
  // Runs every registered callback on this thread.  True when this call made
  // the request, false when a stop had already been asked for.
  bool request_stop();
  bool stop_requested() const noexcept;
  StopToken get_token() const { return StopToken(state_); }

 private:
  std::shared_ptr<detail::StopState> state_;
};

// Runs `callback` once when a stop is asked for, or at once when it already
// was.  Destroying it unregisters the callback; when the callback is running
// on another thread right then, the destructor waits for it to finish.
class StopCallback {
 public:
  StopCallback(const StopToken& token, std::function<void()> callback);
  ~StopCallback();
  StopCallback(const StopCallback&) = delete;
  StopCallback& operator=(const StopCallback&) = delete;

 private:
  std::shared_ptr<detail::StopState> state_;
  std::function<void()> callback_;
  std::uint64_t id_ = 0;
};

}  // namespace kinst
