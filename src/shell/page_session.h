// One window's page as every host sees it, whatever engine renders it: the
// host reports what its web view does (a message arrived, a document started,
// the user wants to close, a file is requested) and runs what the session
// hands back (a batch of answers and events, the scripts for a new document).
// Everything engine-specific stays in the host's own file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/app.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/webview.h"

namespace kinst::shell {

// What the session asks of the host that shows its page.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // From any thread: call PageSession::take_batch on the UI thread soon.
  virtual void schedule_flush() = 0;
  // UI thread: the page asked for its window to go.
  virtual void destroy_window() = 0;
  // UI thread: hands an address the opener's policy allows to the system's
  // default handler; the error's text goes back to the page.
  virtual std::expected<void, std::string> open_with_system(const std::string& url) = 0;
};

// A response to one request for a page file.
struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, Content-Type first
  std::string body;
  std::string_view content_type() const { return headers.front().second; }
};

// Answers and events queued for the page, and the script that delivers them.
struct PageBatch {
  Json messages;
  std::string script;
};

class PageSession {
 public:
  PageSession(PageSite site, AssetSet assets, std::string_view start_page, CommandHandler handler, PageHost& host,
              HostHooks hooks = {});
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // What commands see of the application: their events go to the page.
  AppHandle& app() { return app_; }

  // The address the web view loads first.
  std::string start_url() const;
  // Scripts the host injects into every document before the page's own, in
  // this order: the bridge, then a test build's driver.
  std::vector<std::string> document_start_scripts() const;
  // Whether the web view may go to an address: only within the page's origin.
  bool allows_navigation(std::string_view url) const;
  // The answer to a request for a page file: 404 outside the origin or for a
  // path no asset has, 500 for a damaged asset, the page itself with its
  // content security policy.
  PageResponse serve(std::string_view url) const;

  // The rest runs on the UI thread.
  // A message the page posted; `source` is the address of the document that
  // posted it, and anything not from the page's origin is dropped.
  void message_received(std::string_view source, std::string_view text) noexcept;
  // A new document replaced the old one: what was owed to the old one has
  // nowhere to go, and its close handlers are gone with it.
  void document_started();
  // The page's renderer ended: nothing can handle a close any more.
  void page_gone();
  // The user asked to close the window.  True when the page takes it over
  // (the host keeps the window); false when the host closes it as usual.
  bool close_requested();
  // Everything queued for the current document; nothing when none is left.
  std::optional<PageBatch> take_batch();
  // The host ran a batch's script in the page.
  void batch_ran(const Json& messages);

 private:
  class SessionApp final : public AppHandle {
   public:
    explicit SessionApp(PageSession& session) : session_(session) {}
    bool emit(std::string_view event, const Json& payload) override;
    void exit(int code) override;

   private:
    PageSession& session_;
  };
  class PageAnswer;

  void handle(std::string_view text);
  void open_url(std::uint64_t id, const std::string& url);
  void post_answer(std::uint64_t load, std::uint64_t id, bool ok, Json value);

  PageSite site_;
  AssetSet assets_;
  std::string_view start_page_;
  CommandHandler handler_;
  PageHost& host_;
  HostHooks hooks_;
  SessionApp app_;
  OutboundQueue queue_;
  // The current document; UI thread only, like everything the host reports.
  // Starts at 1: the queue reads 0 as "any document".
  std::uint64_t load_ = 1;
  bool page_handles_close_ = false;
};

}  // namespace kinst::shell
