/*
 * Tests how the shell serves its page and talks to it. It covers looking up carried assets and
 * their content types, turning nonce placeholders into a content security policy, which addresses
 * the opener passes on, origin matching, parsing page messages, and the outbound queue and
 * dispatch script. Bridge tests pass parsed calls through hand_over_invoke to the real
 * invoke_handler, so argument-depth limits are checked end to end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/run.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/csp.h"
#include "shell/opener.h"
#include "support/recording_app.h"

namespace kinst::shell {
namespace {

const unsigned char kBlob[64] = {};
// The second and third numbers place the entries at 0, 10, 20 and 30 with 10 bytes each, so all
// four lie inside the 64-byte blob and asset_set_complete accepts this set.
constexpr AssetEntry kEntries[] = {
    {"/index.html", 0, 10, 20},
    {"/about.html", 10, 10, 20},
    {"/docs/index.html", 20, 10, 20},
    {"/assets/index-DdsK-nBw.js", 30, 10, 20},
};
const AssetSet kSet{kEntries, kBlob, sizeof kBlob};

TEST(PageAssets, ResolvesExactThenHtmlThenFolderIndex) {
  struct Case {
    const char* request;
    const char* served;  // nullptr: 404
  };
  // The cases fix the lookup order: an exact path wins, "/" maps to "/index.html", a path without
  // extension gains ".html", and a folder with or without a trailing slash gains "/index.html";
  // matching is case-sensitive, and an empty request or one without a leading slash finds nothing.
  for (const auto& c : {Case{"/index.html", "/index.html"}, Case{"/", "/index.html"},
                        Case{"/about", "/about.html"}, Case{"/docs", "/docs/index.html"},
                        Case{"/docs/", "/docs/index.html"}, Case{"/assets/index-DdsK-nBw.js", "/assets/index-DdsK-nBw.js"},
                        Case{"/assets/missing.js", nullptr}, Case{"/INDEX.HTML", nullptr}, Case{"", nullptr},
                        Case{"index.html", nullptr}}) {
    const auto* e = resolve_asset(kSet, c.request);
    if (c.served == nullptr) {
      EXPECT_EQ(e, nullptr) << c.request;
    } else {
      ASSERT_NE(e, nullptr) << c.request;
      EXPECT_EQ(e->path, c.served) << c.request;
    }
  }
}

TEST(PageAssets, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The extension is matched regardless of case (".CSS" gives text/css) and only in the last path
  // segment, so "/dir.js/file" falls back to application/octet-stream.
  for (const auto& c : {Case{"/index.html", "text/html"}, Case{"/a/x.js", "text/javascript"},
                        Case{"/m.mjs", "text/javascript"}, Case{"/s.CSS", "text/css"}, Case{"/i.svg", "image/svg+xml"},
                        Case{"/f.woff2", "font/woff2"}, Case{"/noext", "application/octet-stream"},
                        Case{"/dir.js/file", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  }
}

TEST(PageAssets, IndexOutsideTheBlobIsRefused) {
  // Starting at 60 with 10 bytes the entry would end at 70, past the 64-byte blob, so its bytes
  // come back empty, the set counts as incomplete and building the app context throws rather than
  // serving a cut page.
  constexpr AssetEntry bad[] = {{"/index.html", 60, 10, 20}};
  AssetSet set{bad, kBlob, sizeof kBlob};
  EXPECT_TRUE(stored_bytes(set, bad[0]).empty());
  EXPECT_FALSE(asset_set_complete(set));
  EXPECT_TRUE(asset_set_complete(kSet));
  EXPECT_THROW(build_app_context(set), std::exception);
}

TEST(PagePolicy, EachPlaceholderGetsItsOwnNonceInItsDirective) {
  int n = 0;
  // Each call yields N1, N2, N3 in turn, so the expected page shows that placeholders are replaced
  // in document order, one fresh nonce each.
  auto next = [&] { return "N" + std::to_string(++n); };
  auto page = prepare_page(
      "<style nonce=\"__KINST_NONCE__\">a{}</style><SCRIPT type=module nonce='__KINST_NONCE__'></SCRIPT>"
      "<style nonce=\"__KINST_NONCE__\"></style>",
      next);
  EXPECT_EQ(page.html, "<style nonce=\"N1\">a{}</style><SCRIPT type=module nonce='N2'></SCRIPT><style nonce=\"N3\"></style>");
  // The style nonces N1 and N3 land in style-src and the script nonce N2 in script-src, even
  // though that tag is upper case and single-quoted.
  EXPECT_EQ(page.content_security_policy,
            "default-src 'self' customprotocol: asset:; connect-src ipc: http://ipc.localhost; font-src 'self'; "
            "img-src 'self' asset: http://asset.localhost data:; style-src 'self' 'unsafe-inline' 'nonce-N1' "
            "'nonce-N3'; script-src 'self' 'nonce-N2'");

  auto plain = prepare_page("<p>no placeholder</p>", next);
  EXPECT_EQ(plain.html, "<p>no placeholder</p>");
  // Without placeholders no nonce is listed and script-src is left out entirely.
  EXPECT_EQ(plain.content_security_policy.find("nonce"), std::string::npos);
  EXPECT_EQ(plain.content_security_policy.find("script-src"), std::string::npos);
}

TEST(PagePolicy, NoncesAreFreshAndUnguessable) {
  auto a = fresh_nonce();
  auto b = fresh_nonce();
  EXPECT_EQ(a.size(), 24u);  // 128 bits in base64
  // Only base64 characters, so the value can go inside a quoted nonce attribute as it is.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
}

TEST(Opener, ScopeOfAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // Schemes are compared exactly: http, https, mailto, tel and the store scheme pass; file,
  // javascript, ftp and the page's own app scheme are refused, as are upper-case "HTTP" and a
  // leading space.
  for (const auto& c : {Case{"http://127.0.0.1:18789/?token=x", true}, Case{"https://example.com/a", true},
                        Case{"mailto:someone@example.com", true}, Case{"tel:+8610000", true},
                        Case{"ms-windows-store://pdp/?productid=9PLM9XGG6VKS", true},
                        Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                        Case{"ftp://example.com/", false}, Case{"app://localhost/index.html", false},
                        Case{"HTTP://example.com/", false}, Case{" https://example.com/", false}, Case{"", false}}) {
    EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
  }
}

TEST(Bridge, PageOrigin) {
  struct Case {
    const char* url;
    const char* path;  // nullptr: not the origin's
  };
  for (const auto& c : {Case{"app://localhost/index.html", "/index.html"}, Case{"app://localhost", "/"},
                        Case{"app://localhost?x=1", "/"}, Case{"app://localhost/a/b.js?v=1#top", "/a/b.js"},
                        Case{"app://localhost.evil/index.html", nullptr}, Case{"app://other/index.html", nullptr},
                        Case{"http://localhost/", nullptr}, Case{"", nullptr}}) {
    EXPECT_EQ(in_origin("app://localhost", c.url), c.path != nullptr) << c.url;
    const auto path = path_in_origin("app://localhost", c.url);
    if (c.path) {
      EXPECT_EQ(path, std::optional<std::string_view>(c.path)) << c.url;
    } else {
      EXPECT_FALSE(path) << c.url;
    }
  }
  EXPECT_FALSE(in_origin("", "app://localhost/")) << "a host without an origin accepts nothing";
}

TEST(Bridge, ParsesPageMessages) {
  auto invoke = parse_page_message(R"({"kind":"invoke","id":7,"name":"get_installer_info","args":{"a":1}})");
  ASSERT_TRUE(invoke);
  const auto& call = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(call.id, 7u);
  EXPECT_EQ(call.name, "get_installer_info");
  EXPECT_EQ(call.args, Json({{"a", 1}}));
  EXPECT_EQ(std::get<OpenUrlMessage>(*parse_page_message(R"({"kind":"open-url","id":2,"url":"tel:1"})")).url, "tel:1");
  EXPECT_TRUE(std::get<CloseHandlersMessage>(*parse_page_message(R"({"kind":"close-handlers","active":true})")).active);
  EXPECT_TRUE(std::holds_alternative<DestroyMessage>(*parse_page_message(R"({"kind":"destroy","id":3})")));
  // Refused: empty or non-object text, no kind, an invoke without id or name or with a negative
  // id, an open-url without url, and an unknown kind.
  for (const char* bad : {"", "[]", "{}", R"({"kind":"invoke","name":"x"})", R"({"kind":"invoke","id":-1,"name":"x"})",
                          R"({"kind":"invoke","id":1})", R"({"kind":"open-url","id":1})", R"({"kind":"exec","id":1})"}) {
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  }
}

// JSON.stringify writes a lone UTF-16 surrogate as an escape; the call is
// read with U+FFFD in its place, whole pairs and other escapes as they are.
TEST(Bridge, LoneSurrogatesReadAsReplacementCharacters) {
  struct Case {
    const char* sent;  // the text of args.text as the page posted it
    std::string read;
  } cases[] = {
      {R"(a\ud800b)", "a\uFFFDb"},
      {R"(\uDFFF)", "\uFFFD"},
      {R"(\ud83d\ude00 \ud83d)", "\U0001F600 \uFFFD"},
      {R"(\ude00\ud83d)", "\uFFFD\uFFFD"},
      {R"(\ud800\u0041)", "\uFFFDA"},
      {R"(\\ud800)", "\\ud800"},  // an escaped backslash, then plain letters
      {R"(\"\ud800\n)", "\"\uFFFD\n"},
      {"\xFF", "\uFFFD"},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"kind":"invoke","id":9,"name":"x","args":{"text":")" + std::string(c.sent) + R"("}})";
    auto message = parse_page_message(text);
    ASSERT_TRUE(message) << c.sent << ": " << message.error();
    EXPECT_EQ(std::get<InvokeMessage>(*message).args["text"], c.read) << c.sent;
  }
  // Outside a string nothing is changed: a name-like text there stays unreadable.
  EXPECT_FALSE(parse_page_message(R"({"kind":"invoke","id":9,"name":"x","args":\ud800})"));
}

// A page message as the bridge script posts it, its arguments nested
// `depth` levels (the arguments object counting as 1) under the key "deep".
std::string invoke_text(const std::string& name, std::size_t depth) {
  // With depth 3 the key "deep" gets "[[]]": the arguments object plus two arrays make three
  // levels.
  const std::size_t inner = depth - 1;
  return R"({"kind":"invoke","id":5,"name":")" + name + R"(","args":{"x":1,"deep":)" + std::string(inner, '[') +
         std::string(inner, ']') + "}}";
}

// What the shell answers for a message: hands it over the way the window
// does, to the real registry.
testing::Answer shell_answer(const std::string& text) {
  auto message = parse_page_message(text);
  // A parse failure becomes a refused answer carrying the parser's error, so refusals from parsing
  // and from the registry compare alike.
  if (!message) return {false, Json("unreadable: " + message.error())};
  testing::RecordingApp app;
  auto answer = std::make_shared<testing::RecordingAnswer>();
  // The registry answers through the shared RecordingAnswer; if wait yields nothing, the result is
  // reported as "no answer".
  hand_over_invoke(std::move(std::get<InvokeMessage>(*message)), app, invoke_handler, answer);
  auto got = answer->wait();
  return got ? *got : testing::Answer{false, Json("no answer")};
}

TEST(Bridge, ArgumentsNestedPastTheLimitAreRefusedAsArguments) {
  // kJsonDepthLimit levels still resolve and one more is refused with this text naming key and
  // command; an unknown command is answered "not found" even at a depth of 70 000.
  const std::string deep_rejection =
      "invalid args `deep` for command `get_installer_info`: " + std::string(kJsonTooDeepMessage);
  struct Case {
    std::string text;
    bool resolved;
    std::string value;  // the rejection text; unused when resolved
  } cases[] = {
      {invoke_text("get_installer_info", kJsonDepthLimit), true, ""},
      {invoke_text("get_installer_info", kJsonDepthLimit + 1), false, deep_rejection},
      // Deep enough that copying or writing the tree recursively overflows
      // the main thread's stack.
      {invoke_text("get_installer_info", 70'000), false, deep_rejection},
      {invoke_text("install_kestrune", 70'000), false,
       "invalid args `deep` for command `install_kestrune`: " + std::string(kJsonTooDeepMessage)},
      {invoke_text("no_such_command", 70'000), false, "Command no_such_command not found"},
  };
  for (const auto& c : cases) {
    const auto got = shell_answer(c.text);
    EXPECT_EQ(got.resolved, c.resolved) << c.text.size();
    if (!c.resolved) {
      EXPECT_EQ(got.value, Json(c.value)) << c.text.size();
    }
  }
  // Outside the arguments nothing of the bridge script's nests at all.
  const std::string outside = R"({"kind":"invoke","id":5,"name":"get_installer_info","args":{},"x":)" +
                              std::string(70'000, '[') + std::string(70'000, ']') + "}";
  // Here parsing itself fails with the depth message, so no command is looked up.
  EXPECT_EQ(parse_page_message(outside).error(), kJsonTooDeepMessage);
}

TEST(Bridge, AnswersAndEventsKeepOneOrderAndStaleAnswersAreDropped) {
  OutboundQueue queue;
  // A push returns true only into an empty queue, the signal to schedule one flush; later pushes
  // before the take return false.
  EXPECT_TRUE(queue.push_event("module-install-progress", Json{{"taskId", "a"}}));
  EXPECT_FALSE(queue.push_answer(1, 9, false, Json("old page"))) << "one flush is enough";
  EXPECT_FALSE(queue.push_answer(2, 1, true, Json("done")));
  EXPECT_FALSE(queue.push_close_requested());
  // Taking for 2 drops the answer pushed with 1 and keeps the other items in push order, the
  // answer's ok following its third argument.
  Json batch = queue.take(2);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0]["kind"], "event");
  EXPECT_EQ(batch[1], Json({{"kind", "answer"}, {"id", 1}, {"ok", true}, {"value", "done"}}));
  EXPECT_EQ(batch[2]["kind"], "close-requested");
  EXPECT_TRUE(queue.take(2).empty());
  EXPECT_TRUE(queue.push_event("e", nullptr)) << "a new flush after the last was taken";
}

TEST(Bridge, DispatchScriptCarriesBadTextSafely) {
  Json batch = Json::array({Json{{"kind", "event"}, {"event", "x"}, {"payload", std::string("a\"); alert(1); (\"\xff")}}});
  auto script = dispatch_script(batch);
  EXPECT_TRUE(script.starts_with("window.__KINST_DISPATCH__(["));
  EXPECT_TRUE(script.ends_with("]);"));
  EXPECT_NE(script.find(R"(a\"); alert(1); (\")"), std::string::npos);
  // Cutting the 26 characters of "window.__KINST_DISPATCH__(" in front and the two of ");" behind
  // leaves the JSON array, which parses back with the 0xFF byte as U+FFFD while the quote stays
  // escaped inside the string.
  EXPECT_EQ(Json::parse(script.substr(26, script.size() - 28))[0]["payload"], "a\"); alert(1); (\"\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kinst::shell
