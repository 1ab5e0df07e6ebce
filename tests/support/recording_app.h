// A stand-in for the shell: records events, exit requests and the answer of
// a call, and lets a test wait for the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app.h"
#include "commands/registry.h"

namespace kinst::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingApp final : public AppHandle {
 public:
  bool emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    return true;
  }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::optional<int> exit_code_;
};

struct Answer {
  bool resolved = false;
  Json value;
};

class RecordingAnswer final : public AnswerChannel {
 public:
  void resolve(Json value) override { settle({true, std::move(value)}); }
  void reject(Json value) override { settle({false, std::move(value)}); }

  // The answer, or nothing when none came within the bound.
  std::optional<Answer> wait(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, bound, [&] { return answer_.has_value(); });
    return answer_;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  void settle(Answer a) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (!answer_) answer_ = std::move(a);
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

// Invokes a command the way the shell does and waits for its answer.
// An unknown name is answered with the shell's not-found rejection.
inline Answer invoke_and_wait(AppHandle& app, const std::string& name, Json args = Json::object()) {
  auto answer = std::make_shared<RecordingAnswer>();
  if (!invoke_handler(app, Call{name, std::move(args), answer})) {
    return {false, command_not_found(name)};
  }
  auto got = answer->wait();
  if (!got) return {false, Json("no answer")};
  return *got;
}

}  // namespace kinst::testing
