// What a command sees of the shell: the answer channel of one call and the
// application handle through which events reach the page.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/event_sink.h"
#include "support/json.h"

namespace kinst {

// One-shot answer of a page call; may be used from any thread.
class AnswerChannel {
 public:
  virtual ~AnswerChannel() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(Json value) = 0;
};

// The handle of the running application: the page's events, and the end of
// the process.
class AppHandle : public EventSink {
 public:
  // Ends the process at once with the code.  The real shell never returns;
  // a test host records the request instead.
  virtual void exit(int code) = 0;
};

// Guards a channel so that it answers once, whatever its user does.
class OnceAnswer final : public AnswerChannel {
 public:
  explicit OnceAnswer(std::shared_ptr<AnswerChannel> inner) : inner_(std::move(inner)) {}
  void resolve(Json value) override {
    if (!used_.exchange(true)) inner_->resolve(std::move(value));
  }
  void reject(Json value) override {
    if (!used_.exchange(true)) inner_->reject(std::move(value));
  }

 private:
  std::shared_ptr<AnswerChannel> inner_;
  std::atomic<bool> used_{false};
};

// One call from the page as the shell hands it over.
struct Call {
  std::string name;
  Json args = Json::object();
  std::shared_ptr<AnswerChannel> answer;
  // The argument under which the page nested its value deeper than the shell
  // reads (the deep part was left out of `args`): the call is refused with
  // the argument rejection for that key.
  std::optional<std::string> too_deep_argument = std::nullopt;
};

}  // namespace kinst
