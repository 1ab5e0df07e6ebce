// The page's side of every host: calls handed to the commands, answers and
// events queued back in order, close requests, the opener and the page files.
#include "shell/page_session.h"

#include <exception>
#include <memory>
#include <variant>

#include "platform/processes.h"
#include "shell/csp.h"
#include "shell/opener.h"

namespace kinst::shell {

// Answers one call of the document that made it; a later document never sees it.
class PageSession::PageAnswer final : public AnswerChannel {
 public:
  // Records the load number at the time of the call, so an answer that arrives after a new
  // document started is tagged with the old load and never reaches the new page.
  PageAnswer(PageSession& session, std::uint64_t load, std::uint64_t id) : session_(session), load_(load), id_(id) {}
  void resolve(Json value) override { session_.post_answer(load_, id_, true, std::move(value)); }
  void reject(Json value) override { session_.post_answer(load_, id_, false, std::move(value)); }

 private:
  PageSession& session_;
  std::uint64_t load_;
  std::uint64_t id_;
};

// Events are queued for the page, and a flush is scheduled only when the push asks for one; the
// command is always told the emit succeeded.
bool PageSession::SessionApp::emit(std::string_view event, const Json& payload) {
  if (session_.queue_.push_event(event, payload)) session_.host_.schedule_flush();
  return true;
}

// Ends the process at once, without closing the window or delivering what is still queued.
void PageSession::SessionApp::exit(int code) { os::exit_process_now(code); }

PageSession::PageSession(PageSite site, AssetSet assets, std::string_view start_page, CommandHandler handler,
                         PageHost& host, HostHooks hooks)
    : site_(site),
      assets_(assets),
      start_page_(start_page),
      handler_(std::move(handler)),
      host_(host),
      hooks_(std::move(hooks)),
      app_(*this) {}

std::string PageSession::start_url() const { return std::string(site_.origin) + "/" + std::string(start_page_); }

std::vector<std::string> PageSession::document_start_scripts() const {
  // The bridge comes first, so the optional page script can use it.
  std::vector<std::string> scripts{bridge_script(site_.post_channel)};
  if (!hooks_.page_script.empty()) scripts.push_back(hooks_.page_script);
  return scripts;
}

bool PageSession::allows_navigation(std::string_view url) const { return in_origin(site_.origin, url); }

namespace {

// Error responses are plain text with sniffing off, and list Content-Type first, as
// PageResponse::content_type requires.
PageResponse plain(int status, std::string body) {
  return PageResponse{status, {{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}}, std::move(body)};
}

}  // namespace

PageResponse PageSession::serve(std::string_view url) const {
  // An address outside the origin yields no path and so falls through to 404.
  auto path = path_in_origin(site_.origin, url);
  const AssetEntry* entry = path ? resolve_asset(assets_, *path) : nullptr;
  if (!entry) return plain(404, "not found");
  auto body = decoded_asset(assets_, *entry);
  if (!body) return plain(500, body.error());
  const std::string type(content_type_for(entry->path));
  // Only HTML gets nonces and a policy; every other file is served as stored.
  if (type != "text/html") {
    return PageResponse{200, {{"Content-Type", type}, {"X-Content-Type-Options", "nosniff"}}, std::move(*body)};
  }
  // fresh_nonce throws when there are no secure random bytes; the page is then refused with 500
  // instead of being served.
  try {
    auto page = prepare_page(*body, fresh_nonce);
    return PageResponse{200,
                        {{"Content-Type", type},
                         {"Content-Security-Policy", std::move(page.content_security_policy)},
                         {"X-Content-Type-Options", "nosniff"}},
                        std::move(page.html)};
  } catch (const std::exception&) {
    return plain(500, "page unavailable");
  }
}

void PageSession::message_received(std::string_view source, std::string_view text) noexcept {
  // Only the page's own origin may talk to native code.
  if (!in_origin(site_.origin, source)) return;
  try {
    handle(text);
  } catch (...) {
    // Nothing may unwind into the engine; a call that threw stays unanswered.
  }
}

// Messages that fail to parse are ignored; each invoke gets an answer channel bound to the current
// load number.
void PageSession::handle(std::string_view text) {
  auto parsed = parse_page_message(text);
  if (!parsed) return;
  if (auto* invoke = std::get_if<InvokeMessage>(&*parsed)) {
    auto answer = std::make_shared<OnceAnswer>(std::make_shared<PageAnswer>(*this, load_, invoke->id));
    hand_over_invoke(std::move(*invoke), app_, handler_, std::move(answer));
  } else if (std::holds_alternative<DestroyMessage>(*parsed)) {
    host_.destroy_window();
  } else if (auto* open = std::get_if<OpenUrlMessage>(&*parsed)) {
    open_url(open->id, open->url);
  } else if (auto* close = std::get_if<CloseHandlersMessage>(&*parsed)) {
    // Holds until the next document starts or the renderer ends.
    page_handles_close_ = close->active;
  }
}

// Every outcome answers the call: a rejection by the opener's policy, a rejection with the launch
// error, or a resolve with null.
void PageSession::open_url(std::uint64_t id, const std::string& url) {
  if (!opener_allows(url)) {
    post_answer(load_, id, false, Json("Not allowed to open url " + url));
    return;
  }
  auto opened = host_.open_with_system(url);
  if (!opened) {
    post_answer(load_, id, false, Json(opened.error()));
    return;
  }
  post_answer(load_, id, true, Json(nullptr));
}

// A flush is scheduled only when the queue's push asks for one.
void PageSession::post_answer(std::uint64_t load, std::uint64_t id, bool ok, Json value) {
  if (queue_.push_answer(load, id, ok, std::move(value))) host_.schedule_flush();
}

// The new load number cuts off answers owed to the previous document, and that page's close
// handler no longer applies.
void PageSession::document_started() {
  ++load_;
  page_handles_close_ = false;
}

void PageSession::page_gone() { page_handles_close_ = false; }

bool PageSession::close_requested() {
  // The page decides; a page that registered no handler (or is gone) cannot,
  // so the window closes as usual.
  if (!page_handles_close_) return false;
  if (queue_.push_close_requested()) host_.schedule_flush();
  return true;
}

// Takes what is queued for the current load and builds the script that dispatches it; an empty
// take gives nullopt, so the host evaluates nothing.
std::optional<PageBatch> PageSession::take_batch() {
  Json messages = queue_.take(load_);
  if (messages.empty()) return std::nullopt;
  std::string script = dispatch_script(messages);
  return PageBatch{std::move(messages), std::move(script)};
}

// An optional hook sees each batch the host has run; without the hook this does nothing.
void PageSession::batch_ran(const Json& messages) {
  if (hooks_.delivered) hooks_.delivered(messages);
}

}  // namespace kinst::shell
