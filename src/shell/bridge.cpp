// The host-independent half of the page bridge: the injected script, reading
// the page's messages and handing calls over, and the outbound queue.
#include "shell/bridge.h"

#include "commands/registry.h"
#include "support/utf8_lossy.h"

namespace kinst::shell {

std::string bridge_script(std::string_view post_channel) {
  // The head stops right after `return`, so the channel expression is evaluated inside a try; if
  // it throws, channel is undefined and each later post throws, which request() turns into a
  // rejected promise. A second injection into the same page returns at once because __KINST__ is
  // already defined.
  static constexpr std::string_view kHead = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KINST__')) return;
  // Without the host's channel every call is rejected instead of the script failing.
  const channel = (() => { try { return )JS";
  // dispatch ignores answers whose id is not pending, and walks copies of the handler sets so a
  // handler that unsubscribes while being called does not disturb the loop. The host hears about
  // close handlers only when the set goes from empty to one and from one back to empty.
  static constexpr std::string_view kTail = R"JS(; } catch (_) { return undefined; } })();
  const post = (message) => channel.postMessage(JSON.stringify(message));
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  const closeHandlers = new Set();
  const report = (error) => setTimeout(() => { throw error; });
  const request = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      post(Object.assign({ id }, message));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
  const dispatch = (batch) => {
    for (const message of batch) {
      if (message.kind === 'answer') {
        const call = pending.get(message.id);
        if (!call) continue;
        pending.delete(message.id);
        if (message.ok) call.resolve(message.value); else call.reject(message.value);
      } else if (message.kind === 'event') {
        const handlers = listeners.get(message.event);
        if (!handlers) continue;
        for (const handler of [...handlers]) {
          try { handler(message.payload); } catch (error) { report(error); }
        }
      } else if (message.kind === 'close-requested') {
        for (const handler of [...closeHandlers]) {
          try { handler(); } catch (error) { report(error); }
        }
      }
    }
  };
  Object.defineProperty(window, '__KINST_DISPATCH__', { value: dispatch });
  const api = Object.freeze({
    invoke(name, args) {
      return request({ kind: 'invoke', name: String(name), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const key = String(event);
      let handlers = listeners.get(key);
      if (!handlers) { handlers = new Set(); listeners.set(key, handlers); }
      const entry = (payload) => handler(payload);
      handlers.add(entry);
      return () => { handlers.delete(entry); };
    },
    destroyWindow() {
      return request({ kind: 'destroy' });
    },
    onCloseRequested(handler) {
      const entry = () => handler();
      closeHandlers.add(entry);
      if (closeHandlers.size === 1) post({ kind: 'close-handlers', active: true });
      return () => {
        if (closeHandlers.delete(entry) && closeHandlers.size === 0) post({ kind: 'close-handlers', active: false });
      };
    },
    openUrl(url) {
      return request({ kind: 'open-url', url: String(url) });
    },
  });
  Object.defineProperty(window, '__KINST__', { value: api, enumerable: true });
  // Links that would open a new window (or are clicked with Ctrl or Shift)
  // go to the system's handler; the page's own handlers run first.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    api.openUrl(url.href).catch(() => {});
  });
})();
)JS";
  std::string script;
  script.reserve(kHead.size() + post_channel.size() + kTail.size());
  // post_channel is pasted in as script source without escaping, so it must be one complete
  // expression: "window.webkit.messageHandlers.kinst" yields `return
  // window.webkit.messageHandlers.kinst;`.
  script.append(kHead).append(post_channel).append(kTail);
  return script;
}

bool in_origin(std::string_view origin, std::string_view url) {
  if (origin.empty() || !url.starts_with(origin)) return false;
  auto rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string_view> path_in_origin(std::string_view origin, std::string_view url) {
  if (!in_origin(origin, url)) return std::nullopt;
  auto rest = url.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string_view("/");
  return rest;
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 unit that the escape at `at` names (a backslash, "u" and four
// hex digits), or nothing.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  // The length is checked before any character is read, so an escape cut off at the end of the
  // text yields nothing.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

// The page's text as the page holds it.  JSON.stringify writes a lone UTF-16
// surrogate (half of a pair, cut from a pasted text, say) as an escape, which
// has no UTF-8 form and which the JSON reader refuses; the page would then
// never hear back.  Such an escape becomes U+FFFD, the character the page
// shows for it, and bytes that are not UTF-8 are replaced likewise.  The
// escapes are found only inside strings, where "\\" is one character.
std::string readable_page_text(std::string_view text) {
  std::string out = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!in_string) {
      // Outside a string only an opening quote matters; backslashes there are not escapes.
      in_string = out[i] == '"';
      continue;
    }
    if (out[i] == '"') {
      in_string = false;
      continue;
    }
    if (out[i] != '\\') continue;
    const std::optional<unsigned> unit = escaped_unit(out, i);
    if (!unit) {
      ++i;  // a two-character escape, or one the reader will refuse anyway
      continue;
    }
    const bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
    const bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
    if (high) {
      const std::optional<unsigned> next = escaped_unit(out, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
    }
    // A lone low unit, or a high unit not followed by a low one, is replaced; escape and
    // replacement are both six characters, so nothing later shifts, and i += 5 plus the loop's
    // increment lands just after it.
    if (high || low) out.replace(i, 6, "\\ufffd");
    i += 5;
  }
  return out;
}

std::expected<std::uint64_t, std::string> read_id(const Json& message) {
  auto it = message.find("id");
  // Floats and negative numbers are refused, so "1.0" or -1 count as no id at all.
  if (it == message.end() || !it->is_number_unsigned()) return std::unexpected(std::string("message without an id"));
  return it->get<std::uint64_t>();
}

}  // namespace

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  // Duplicate keys are kept so command readers can refuse them.  The message
  // object around the arguments is one level more.
  auto parsed = parse_json_pruned(readable_page_text(text), kJsonDepthLimit + 1);
  if (!parsed || !parsed->value.is_object()) return std::unexpected(std::string("message is not a JSON object"));
  std::optional<std::string> too_deep_argument;
  if (const auto& path = parsed->first_pruned) {
    // Only a cut below a key inside args is tolerated, and that key is recorded for the command to
    // report; a cut anywhere else, or a path shorter than two keys, rejects the whole message as
    // too deep.
    if (path->size() < 2 || (*path)[0] != "args") return std::unexpected(std::string(kJsonTooDeepMessage));
    too_deep_argument = (*path)[1];
  }
  Json& message = parsed->value;
  auto kind_it = message.find("kind");
  if (kind_it == message.end() || !kind_it->is_string()) return std::unexpected(std::string("message without a kind"));
  const auto kind = kind_it->get<std::string>();
  // close-handlers is the only kind without an id, so it is handled before read_id can refuse it.
  if (kind == "close-handlers") {
    auto active = message.find("active");
    if (active == message.end() || !active->is_boolean()) return std::unexpected(std::string("bad close-handlers"));
    return CloseHandlersMessage{active->get<bool>()};
  }
  auto id = read_id(message);
  if (!id) return std::unexpected(id.error());
  // Absent args become an empty object; args of another type pass through so hand_over_invoke can
  // reject them under this message's id.
  if (kind == "invoke") {
    auto name = message.find("name");
    if (name == message.end() || !name->is_string()) return std::unexpected(std::string("invoke without a name"));
    auto args = message.find("args");
    // Moved, never copied: the arguments are the page's to shape.
    return InvokeMessage{*id, std::move(name->get_ref<std::string&>()),
                         args == message.end() ? Json::object() : std::move(*args), std::move(too_deep_argument)};
  }
  if (kind == "destroy") return DestroyMessage{*id};
  if (kind == "open-url") {
    auto url = message.find("url");
    if (url == message.end() || !url->is_string()) return std::unexpected(std::string("open-url without a url"));
    return OpenUrlMessage{*id, url->get<std::string>()};
  }
  // Any other kind is refused, with its name in the error text.
  return std::unexpected("unknown message kind " + kind);
}

void hand_over_invoke(InvokeMessage message, AppHandle& app, const std::function<bool(AppHandle&, Call)>& handler,
                      std::shared_ptr<AnswerChannel> answer) {
  // Checked here, where the answer channel exists, so arguments of the wrong type get a rejection
  // for their call instead of an unreadable message.
  if (!message.args.is_object()) {
    answer->reject(Json("invalid args for command " + message.name + ": expected an object"));
    return;
  }
  // Copied before the name is moved into Call, so the not-found rejection can still name the
  // command.
  std::string name = message.name;
  Call call{std::move(message.name), std::move(message.args), answer, std::move(message.too_deep_argument)};
  if (!handler(app, std::move(call))) answer->reject(command_not_found(name));
}

bool OutboundQueue::push(std::uint64_t load, Json message) {
  std::lock_guard lock(mutex_);
  items_.emplace_back(load, std::move(message));
  // Only the first push after a take returns true; later pushes join the flush already scheduled,
  // so one flush carries everything queued until take runs.
  if (flush_pending_) return false;
  flush_pending_ = true;
  return true;
}

bool OutboundQueue::push_answer(std::uint64_t load, std::uint64_t id, bool ok, Json value) {
  return push(load, Json{{"kind", "answer"}, {"id", id}, {"ok", ok}, {"value", std::move(value)}});
}

bool OutboundQueue::push_event(std::string_view event, Json payload) {
  // Events and close requests carry load 0 and so reach whatever page is loaded when they are
  // taken.
  return push(0, Json{{"kind", "event"}, {"event", event}, {"payload", std::move(payload)}});
}

bool OutboundQueue::push_close_requested() { return push(0, Json{{"kind", "close-requested"}}); }

Json OutboundQueue::take(std::uint64_t current_load) {
  std::vector<std::pair<std::uint64_t, Json>> items;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock and filtering outside it keeps pushers waiting only for the swap;
    // clearing flush_pending_ here means a push arriving afterwards schedules a new flush.
    items.swap(items_);
    flush_pending_ = false;
  }
  Json batch = Json::array();
  for (auto& [load, message] : items) {
    // Answers from another load are dropped: one pushed with load 3 is discarded when current_load
    // is 4, so a reloaded page never receives ids meant for the page before it.
    if (load != 0 && load != current_load) continue;
    batch.push_back(std::move(message));
  }
  return batch;
}

// The batch is written into the script as a literal array argument, so the page receives it
// without a parse step of its own.
std::string dispatch_script(const Json& batch) {
  // JSON is a JavaScript expression; invalid UTF-8 from a command is replaced
  // rather than allowed to break the whole batch.
  return "window.__KINST_DISPATCH__(" + batch.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

}  // namespace kinst::shell
