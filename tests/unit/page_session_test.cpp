// The page session without any window: a host that records what it is asked
// to do, and a page origin and post channel other than the Linux host's, so
// nothing here leans on one engine.
#include "shell/page_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinst::shell {
namespace {

// The page origin paired with the name the bridge script posts through; WhatTheHostLoadsAndInjects
// checks that the bridge returns exactly this name and contains no "webkit".
constexpr PageSite kSite{"https://kinst.localhost", "window.chrome.webview"};
// The start URL the session reports, and the source the fixture posts from by default, so plain
// posts pass the origin check.
constexpr std::string_view kPage = "https://kinst.localhost/index.html";

// Counts flush requests and window destructions, and records each URL it is asked to open; setting
// open_error makes open_with_system fail with that text, which the page then receives as a failed
// answer.
class RecordingHost final : public PageHost {
 public:
  int flushes = 0;
  int destroyed = 0;
  std::vector<std::string> opened;
  std::optional<std::string> open_error;

  void schedule_flush() override { ++flushes; }
  void destroy_window() override { ++destroyed; }
  std::expected<void, std::string> open_with_system(const std::string& url) override {
    // The URL is recorded before the error check, so a refused open still shows up in opened.
    opened.push_back(url);
    if (open_error) return std::unexpected(*open_error);
    return {};
  }
};

// Brotli streams of '<p nonce="__KINST_NONCE__">page</p>' and 'export {};'.
const unsigned char kBlob[] = {
    0x0b, 0x11, 0x80, 0x3c, 0x70, 0x20, 0x6e, 0x6f, 0x6e, 0x63, 0x65, 0x3d, 0x22, 0x5f, 0x5f, 0x4b, 0x49, 0x4e,
    0x53, 0x54, 0x5f, 0x4e, 0x4f, 0x4e, 0x43, 0x45, 0x5f, 0x5f, 0x22, 0x3e, 0x70, 0x61, 0x67, 0x65, 0x3c, 0x2f,
    0x70, 0x3e, 0x03, 0x8b, 0x04, 0x80, 0x65, 0x78, 0x70, 0x6f, 0x72, 0x74, 0x20, 0x7b, 0x7d, 0x3b, 0x03};
// The third entry is the stream cut short; serving it must give 500 "asset damaged", which tells
// it apart from an unknown path's 404.
constexpr AssetEntry kEntries[] = {
    {"/index.html", 0, 39, 35},
    {"/assets/app.js", 39, 14, 10},
    {"/assets/cut.css", 0, 20, 35},  // a stream cut short
};
// sizeof gives the blob's byte count here because kBlob is an array, not a pointer.
const AssetSet kAssets{kEntries, kBlob, sizeof kBlob};

// A session whose commands are kept unanswered for the test to settle: an
// invoke of "emit_then_answer" sends an event first, "hold" keeps its call.
struct Fixture {
  // Members are built in declaration order, so host, held and delivered exist before session,
  // which takes host and lambdas that capture this.
  RecordingHost host;
  std::vector<Call> held;
  std::vector<Json> delivered;
  // The handler returns true when it takes a call; false makes the session answer "Command <name>
  // not found". The hooks give a callback for each batch after it has run (collected in delivered)
  // and the extra document-start script, checked as scripts[1].
  PageSession session{kSite, kAssets, "index.html",
                      [this](AppHandle& app, Call call) {
                        if (call.name == "emit_then_answer") {
                          // The event is emitted before the call is resolved, so
                          // AnswersOwedToAnEarlierDocument and
                          // AnEventSentBeforeItsAnswerArrivesFirst can check that it is queued
                          // ahead of the answer.
                          app.emit("progress", Json{{"step", 1}});
                          call.answer->resolve(Json("done"));
                          return true;
                        }
                        if (call.name == "hold") {
                          // The call is kept with its answer handle, so a test can resolve or
                          // reject it later; the index in held follows the order of arrival.
                          held.push_back(std::move(call));
                          return true;
                        }
                        return false;
                      },
                      host, HostHooks{[this](const Json& batch) { delivered.push_back(batch); }, "driver();"}};

  // Each fixture starts as a page that has begun loading; later calls to document_started stand
  // for a new document.
  Fixture() { session.document_started(); }

  void invoke(std::uint64_t id, const std::string& name, std::string_view source = kPage) {
    // Builds an invoke message with an empty args object and posts it as text from source.
    session.message_received(source, Json{{"kind", "invoke"}, {"id", id}, {"name", name}, {"args", Json::object()}}.dump());
  }
  void post(const Json& message) { session.message_received(kPage, message.dump()); }
  // The messages of the next batch; an empty array when nothing is queued.
  Json flush() {
    // Nothing queued gives no batch. Otherwise the script must wrap exactly the messages in the
    // dispatcher call; batch_ran then reports them, which fires the delivered hook, and a later
    // emit asks the host for a new flush.
    auto batch = session.take_batch();
    if (!batch) return Json::array();
    EXPECT_EQ(batch->script, "window.__KINST_DISPATCH__(" + batch->messages.dump() + ");");
    session.batch_ran(batch->messages);
    return batch->messages;
  }
};

// Expected answer message: with ok false, value carries the error text; with ok true, it carries
// the result.
Json answer(std::uint64_t id, bool ok, Json value) {
  return Json{{"kind", "answer"}, {"id", id}, {"ok", ok}, {"value", std::move(value)}};
}

TEST(PageSession, OnlyThePagesOwnOriginReachesTheCommands) {
  struct Case {
    const char* source;
    bool handled;
  };
  // Only https with the exact host kinst.localhost counts, with or without path, query or
  // fragment. A longer host sharing the prefix, http, another scheme or an empty source never
  // reaches the handler.
  for (const auto& c : {Case{"https://kinst.localhost/index.html", true}, Case{"https://kinst.localhost", true},
                        Case{"https://kinst.localhost/?q#f", true}, Case{"https://kinst.localhost.evil/index.html", false},
                        Case{"https://kinst.localhostx/", false}, Case{"http://kinst.localhost/index.html", false},
                        Case{"app://localhost/index.html", false}, Case{"", false}}) {
    Fixture f;
    f.invoke(1, "hold", c.source);
    EXPECT_EQ(f.held.size(), c.handled ? 1u : 0u) << c.source;
  }
  Fixture f;
  // Empty text, non-JSON, a JSON array and an invoke without an id are all dropped; none reaches
  // the handler or gets an answer.
  for (const char* unreadable : {"", "not json", "[1]", R"({"kind":"invoke","name":"hold"})"}) {
    f.session.message_received(kPage, unreadable);
  }
  EXPECT_TRUE(f.held.empty());
  EXPECT_EQ(f.flush(), Json::array()) << "an unreadable message is dropped without an answer";
  // A readable invoke after the dropped ones still gets a failed answer, so dropping them left the
  // session working.
  f.invoke(4, "no_such_command");
  EXPECT_EQ(f.flush(), Json::array({answer(4, false, "Command no_such_command not found")}));
}

// A lone surrogate in the page's text (JSON.stringify writes it as an
// escape) must not leave the call without an answer.
TEST(PageSession, ACallWithALoneSurrogateIsAnswered) {
  Fixture f;
  // A lone high surrogate sits in the command name and a lone low one in the arguments; each comes
  // out as U+FFFD, both in the error text and in the arguments the handler receives.
  f.session.message_received(kPage, R"({"kind":"invoke","id":3,"name":"no_such_command\ud800","args":{"p":"\udc00"}})");
  EXPECT_EQ(f.flush(), Json::array({answer(3, false, "Command no_such_command\uFFFD not found")}));
  f.session.message_received(kPage, R"({"kind":"invoke","id":4,"name":"hold","args":{"password":"a\ud800"}})");
  ASSERT_EQ(f.held.size(), 1u);
  EXPECT_EQ(f.held[0].args, Json({{"password", "a\uFFFD"}}));
}

TEST(PageSession, AnEventSentBeforeItsAnswerArrivesFirst) {
  Fixture f;
  f.invoke(1, "emit_then_answer");
  // The event and the answer are both queued before any flush runs, yet the host is asked only
  // once.
  EXPECT_EQ(f.host.flushes, 1) << "one flush for everything queued before it runs";
  const Json batch = f.flush();
  EXPECT_EQ(batch, Json::array({Json{{"kind", "event"}, {"event", "progress"}, {"payload", {{"step", 1}}}},
                                answer(1, true, "done")}));
  // The delivered hook sees the batch only after batch_ran, and sees it once.
  EXPECT_EQ(f.delivered, std::vector<Json>{batch});
  EXPECT_FALSE(f.session.take_batch());
  f.session.app().emit("progress", nullptr);
  EXPECT_EQ(f.host.flushes, 2) << "a new flush once the last was taken";
}

TEST(PageSession, AnswersOwedToAnEarlierDocumentAreDropped) {
  Fixture f;
  f.invoke(1, "hold");
  f.session.document_started();
  // Both calls have id 1, so the answer can only be told apart by the document it belongs to.
  f.invoke(1, "hold");  // the new document counts its calls from 1 again
  // This answer belongs to the first document, so it adds nothing to the batch.
  f.held[0].answer->resolve(Json("for the old page"));
  f.session.app().emit("progress", Json{{"step", 2}});
  f.held[1].answer->reject(Json("for the new page"));
  // A second answer to a call that was already rejected is dropped; only the rejection goes out.
  f.held[1].answer->resolve(Json("a second answer"));
  EXPECT_EQ(f.flush(), Json::array({Json{{"kind", "event"}, {"event", "progress"}, {"payload", {{"step", 2}}}},
                                     answer(1, false, "for the new page")}));
}

TEST(PageSession, CloseGoesToThePageOnlyWhileItHasHandlers) {
  Fixture f;
  EXPECT_FALSE(f.session.close_requested()) << "no handler yet: the window closes";
  // The page announces that it has handlers; from then on, a close request is turned into a
  // close-requested message instead of closing the window.
  f.post({{"kind", "close-handlers"}, {"active", true}});
  EXPECT_TRUE(f.session.close_requested());
  EXPECT_EQ(f.flush(), Json::array({Json{{"kind", "close-requested"}}}));
  f.post({{"kind", "close-handlers"}, {"active", false}});
  EXPECT_FALSE(f.session.close_requested());

  f.post({{"kind", "close-handlers"}, {"active", true}});
  f.session.document_started();
  EXPECT_FALSE(f.session.close_requested()) << "the new document registered none";
  f.post({{"kind", "close-handlers"}, {"active", true}});
  f.session.page_gone();
  EXPECT_FALSE(f.session.close_requested()) << "a page that is gone cannot answer";
  // Neither the new document nor page_gone queued a close-requested message.
  EXPECT_EQ(f.flush(), Json::array());
}

TEST(PageSession, TheOpenerAsksTheHostOnlyForAllowedAddresses) {
  Fixture f;
  // The file scheme is refused without reaching the host, while the store address below is passed
  // on.
  f.post({{"kind", "open-url"}, {"id", 1}, {"url", "file:///etc/passwd"}});
  f.post({{"kind", "open-url"}, {"id", 2}, {"url", "ms-windows-store://pdp/?productid=9PLM9XGG6VKS"}});
  // Set before the third request, so only that open fails, with the host's own text.
  f.host.open_error = "no handler for the address";
  f.post({{"kind", "open-url"}, {"id", 3}, {"url", "https://example.com/"}});
  EXPECT_EQ(f.host.opened,
            (std::vector<std::string>{"ms-windows-store://pdp/?productid=9PLM9XGG6VKS", "https://example.com/"}));
  // Answers come in the order of the requests: a success carries null, and a refusal or a host
  // failure carries its text.
  EXPECT_EQ(f.flush(), Json::array({answer(1, false, "Not allowed to open url file:///etc/passwd"),
                                    answer(2, true, nullptr), answer(3, false, "no handler for the address")}));
  // A destroy message makes the session call destroy_window on the host once.
  f.post({{"kind", "destroy"}, {"id", 4}});
  EXPECT_EQ(f.host.destroyed, 1);
}

std::string header(const PageResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

TEST(PageSession, ServesThePageFilesOfItsOrigin) {
  Fixture f;
  struct Case {
    const char* url;
    int status;
    const char* type;
    const char* body;  // nullptr: checked below
  };
  // Query and fragment are ignored when the path is looked up; another host, including a
  // lookalike, gives 404. The root, with or without a slash, serves the page named at
  // construction. Every response carries nosniff; only the page carries a CSP.
  for (const auto& c : {Case{"https://kinst.localhost/assets/app.js", 200, "text/javascript", "export {};"},
                        Case{"https://kinst.localhost/assets/app.js?v=2#x", 200, "text/javascript", "export {};"},
                        Case{"https://kinst.localhost/assets/missing.js", 404, "text/plain", "not found"},
                        Case{"https://example.com/assets/app.js", 404, "text/plain", "not found"},
                        Case{"https://kinst.localhost.evil/assets/app.js", 404, "text/plain", "not found"},
                        Case{"https://kinst.localhost/assets/cut.css", 500, "text/plain", "asset damaged"},
                        Case{"https://kinst.localhost/", 200, "text/html", nullptr},
                        Case{"https://kinst.localhost", 200, "text/html", nullptr}}) {
    const auto response = f.session.serve(c.url);
    EXPECT_EQ(response.status, c.status) << c.url;
    EXPECT_EQ(response.content_type(), c.type) << c.url;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << c.url;
    if (c.body) {
      EXPECT_EQ(response.body, c.body) << c.url;
      EXPECT_EQ(header(response, "Content-Security-Policy"), "<none>") << c.url;
      continue;
    }
    // The page: its placeholder filled with a fresh nonce that its policy admits.
    ASSERT_TRUE(response.body.starts_with("<p nonce=\"")) << response.body;
    // Ten characters is the length of <p nonce=", so the nonce runs from there to the next quote.
    const auto nonce = response.body.substr(10, response.body.find('"', 10) - 10);
    EXPECT_EQ(nonce.size(), 24u);
    // The policy must admit this exact nonce, so the nonce in the page and the one in the header
    // have to be the same value.
    EXPECT_NE(header(response, "Content-Security-Policy").find("'nonce-" + nonce + "'"), std::string::npos);
  }
}

TEST(PageSession, WhatTheHostLoadsAndInjects) {
  Fixture f;
  EXPECT_EQ(f.session.start_url(), kPage);
  // The fragment does not matter; another host or a lookalike host is refused.
  EXPECT_TRUE(f.session.allows_navigation("https://kinst.localhost/index.html#step"));
  EXPECT_FALSE(f.session.allows_navigation("http://127.0.0.1:9/"));
  EXPECT_FALSE(f.session.allows_navigation("https://kinst.localhost.evil/"));
  const auto scripts = f.session.document_start_scripts();
  // The bridge for kSite's post name comes first, then the hook's script, unchanged.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], bridge_script("window.chrome.webview"));
  EXPECT_NE(scripts[0].find("return window.chrome.webview;"), std::string::npos);
  EXPECT_EQ(scripts[0].find("webkit"), std::string::npos);
  EXPECT_EQ(scripts[1], "driver();");
}

}  // namespace
}  // namespace kinst::shell
