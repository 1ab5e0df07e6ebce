// The bridge between the page and the native side, apart from the web view
// itself: the script injected at document start, the messages the page
// posts, and the one ordered queue of answers and events going back.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/app.h"
#include "support/json.h"

namespace kinst::shell {

// What sets one web-view engine's page apart on the page's side: where the
// host serves it from and how the page posts to the host.
struct PageSite {
  // Scheme and host, without a trailing slash ("app://localhost").
  std::string_view origin;
  // A script expression naming the object whose postMessage(text) hands one
  // message to the host ("window.webkit.messageHandlers.kinst").
  std::string_view post_channel;
};

// Injected into the page before its own scripts: defines window.__KINST__
// and the dispatch function the native side calls.  The channel is taken
// once, before the page's scripts run.
std::string bridge_script(std::string_view post_channel);

// True when the address belongs to the origin (the origin itself, or it
// followed by a path, query or fragment).
bool in_origin(std::string_view origin, std::string_view url);
// The path an address of the origin asks for, without its query and
// fragment ("/" when it names none); nothing for an address elsewhere.
std::optional<std::string_view> path_in_origin(std::string_view origin, std::string_view url);

struct InvokeMessage {
  std::uint64_t id;
  std::string name;
  Json args;
  // Set when the arguments nest deeper than the shell reads: the key under
  // which they do (the deep part is left out of `args`).
  std::optional<std::string> too_deep_argument;
};
struct DestroyMessage {
  std::uint64_t id;
};
struct OpenUrlMessage {
  std::uint64_t id;
  std::string url;
};
struct CloseHandlersMessage {
  bool active;  // the page has at least one close-request handler
};
using PageMessage = std::variant<InvokeMessage, DestroyMessage, OpenUrlMessage, CloseHandlersMessage>;

// Reads one message of the page.  The arguments of an invoke may nest
// kJsonDepthLimit levels, the arguments object counting as 1; deeper parts
// are left out and mark the call (see InvokeMessage), anything else that
// nests that deep makes the message unreadable.
std::expected<PageMessage, std::string> parse_page_message(std::string_view text);

// Hands an invoke to the command handler, with the shell's own rejections:
// arguments that are not an object, and a name no command has.
void hand_over_invoke(InvokeMessage message, AppHandle& app, const std::function<bool(AppHandle&, Call)>& handler,
                      std::shared_ptr<AnswerChannel> answer);

// Answers and events in the order they were sent, from any thread.  Answers
// belong to one page load: one that was sent for an earlier load is dropped.
class OutboundQueue {
 public:
  // Queues a message; true when the caller must schedule a flush (none is
  // pending yet).
  bool push_answer(std::uint64_t load, std::uint64_t id, bool ok, Json value);
  bool push_event(std::string_view event, Json payload);
  bool push_close_requested();
  // Everything queued, as the argument of the dispatch function; an empty
  // array when nothing is left for this load.  Clears the pending flush.
  Json take(std::uint64_t current_load);

 private:
  bool push(std::uint64_t load, Json message);
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, Json>> items_;  // load (0: any) and message
  bool flush_pending_ = false;
};

// The script that hands one batch to the page.
std::string dispatch_script(const Json& batch);

}  // namespace kinst::shell
