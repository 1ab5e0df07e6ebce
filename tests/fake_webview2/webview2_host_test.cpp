// The installer's real Windows window, run under Wine against the fake
// runtime: the window and its web view as the installer configures them,
// the page served from carried assets, the bridge both ways, the page kept
// on its origin, close requests; then the installer executable itself, with
// the fake runtime and with none.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/registry.h"
#include "fake_webview2/fake_client.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "shell/assets.h"
#include "shell/webview.h"
#include "shell/webview2_host.h"
#include "shell/webview2_page.h"
#include "support/files.h"
#include "support/temp_home.h"

const kinst::shell::AssetSet& kinst_asset_set_wv2test();

namespace kinst::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::wstring kPageUrl = std::wstring(kOrigin) + L"/index.html";

// The messages the host handed to the page, in order: every ExecuteScript is
// one batch for the bridge's dispatch function.
std::vector<Json> dispatched(const Json& journal) {
  constexpr std::string_view kHead = "window.__KINST_DISPATCH__(";
  std::vector<Json> out;
  for (const auto& call : records_in(journal, "call", "ExecuteScript")) {
    std::string script = call["script"];
    if (!script.starts_with(kHead) || !script.ends_with(");")) continue;
    for (auto& message : Json::parse(script.substr(kHead.size(), script.size() - kHead.size() - 2))) {
      out.push_back(std::move(message));
    }
  }
  return out;
}

std::optional<Json> answer_to(const std::vector<Json>& messages, int id) {
  for (const auto& m : messages) {
    if (m["kind"] == "answer" && m["id"] == id) return m;
  }
  return std::nullopt;
}

class WebView2Host : public ::testing::Test {
 protected:
  // What the fake is told before the window is built.
  virtual void arrange() {}

  void SetUp() override {
    ASSERT_TRUE(fake_.loaded()) << "the fake runtime was not built next to this program";
    arrange();
    Env env = home_.env();
    env.set(kRuntimeFolderVariable, path_to_utf8(kFakeFolder));
    host_ = make_webview2_host(env);
    // The installer's own commands, and one that sends an event before it
    // answers, as an installation's progress does.
    auto handler = [](AppHandle& app, Call call) {
      if (call.name == "emit_then_answer") {
        app.emit("test-progress", Json{{"step", 1}});
        call.answer->resolve(Json("done"));
        return true;
      }
      return invoke_handler(app, std::move(call));
    };
    auto built = host_->build(AppContext{WindowConfig{}, kinst_asset_set_wv2test()}, handler,
                              [this] { ++destroyed_; }, {});
    ASSERT_TRUE(built) << built.error();
    hwnd_ = ::FindWindowW(kWebView2WindowClass, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    // The first document has been asked for once the page is loading.
    ASSERT_TRUE(pump_until([&] { return fake_.has("event", "WebResourceRequested"); }));
  }
  void TearDown() override {
    host_.reset();
    EXPECT_EQ(errors_in(fake_.journal()), "");
    ::CoUninitialize();
  }

  void post(const std::wstring& source, const std::string& text) {
    fake_.control<fake_wv2::FireWebMessage>(fake_wv2::kFireWebMessage)(source.c_str(), widen(Json(text).dump()).c_str(),
                                                                      widen(text).c_str());
  }
  Json request(const std::wstring& url) {
    const std::size_t before = fake_.records("event", "WebResourceRequested").size();
    fake_.control<fake_wv2::FireWebResourceRequested>(fake_wv2::kFireWebResourceRequested)(url.c_str(), L"GET");
    EXPECT_TRUE(pump_until([&] { return fake_.records("event", "WebResourceRequested").size() > before; }));
    return fake_.records("event", "WebResourceRequested").back();
  }

  testing::TempHome home_;
  FakeRuntime fake_;
  std::unique_ptr<WebviewHost> host_;
  HWND hwnd_ = nullptr;
  int destroyed_ = 0;
};

TEST_F(WebView2Host, OpensTheInstallersWindowWithItsWebView) {
  auto entry = fake_.records("call", "CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0]["userDataFolder"], path_to_utf8(home_.local_app_data() / "com.kestrune.installer" / "EBWebView"));
  EXPECT_EQ(entry[0]["runtimeType"], 1);
  EXPECT_EQ(entry[0]["apartment"], "STA");
  EXPECT_EQ(entry[0]["options"]["additionalBrowserArguments"],
            "--use-gl=angle --use-angle=swiftshader --enable-unsafe-swiftshader "
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  // The runtime version whose interfaces the host declares, as the SDK's own
  // options answer it.
  EXPECT_EQ(entry[0]["options"]["targetCompatibleBrowserVersion"], "138.0.3351.48");

  // The window: title, page-sized client area, centred, the page's colour
  // behind the web view, and a minimum size.
  auto controller = fake_.records("call", "CreateCoreWebView2Controller");
  ASSERT_EQ(controller.size(), 1u);
  EXPECT_EQ(controller[0]["parentTitle"], "Kestrune Installer");
  EXPECT_EQ(controller[0]["parentVisible"], true);
  const UINT dpi = ::GetDpiForWindow(hwnd_);
  RECT client{}, outer{};
  ::GetClientRect(hwnd_, &client);
  ::GetWindowRect(hwnd_, &outer);
  const int frame_width = (outer.right - outer.left) - client.right;
  const int frame_height = (outer.bottom - outer.top) - client.bottom;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT work = monitor.rcWork;
  // The page's size, unless the display's work area is smaller (Wine's
  // desktop may be): then as much as fits.
  EXPECT_EQ(client.right, std::min<int>(scaled_to_dpi(1180, dpi), work.right - work.left - frame_width));
  EXPECT_EQ(client.bottom, std::min<int>(scaled_to_dpi(820, dpi), work.bottom - work.top - frame_height));
  EXPECT_NEAR((outer.left + outer.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (work.top + work.bottom) / 2, 1);
  auto bounds = fake_.records("call", "Controller.put_Bounds");
  ASSERT_FALSE(bounds.empty());
  EXPECT_EQ(bounds.back()["bounds"], bounds.back()["parentClient"]);
  EXPECT_EQ(bounds.back()["bounds"]["right"], client.right);

  MINMAXINFO limits{};
  ::SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, scaled_to_dpi(900, dpi) + frame_width);
  EXPECT_EQ(limits.ptMinTrackSize.y, scaled_to_dpi(620, dpi) + frame_height);

  LOGBRUSH brush{};
  ASSERT_TRUE(::GetObjectW(reinterpret_cast<HBRUSH>(::GetClassLongPtrW(hwnd_, GCLP_HBRBACKGROUND)), sizeof brush,
                           &brush));
  EXPECT_EQ(brush.lbColor, RGB(13, 16, 22));
  // The program's icon in the title bar, the taskbar and the task switcher.
  EXPECT_NE(::GetClassLongPtrW(hwnd_, GCLP_HICON), 0);
  EXPECT_NE(::GetClassLongPtrW(hwnd_, GCLP_HICONSM), 0);

  EXPECT_EQ(fake_.records("call", "Settings.put_AreDevToolsEnabled").at(0)["value"], false);
  EXPECT_EQ(fake_.records("call", "Settings.put_AreHostObjectsAllowed").at(0)["value"], false);
  EXPECT_EQ(fake_.records("call", "AddWebResourceRequestedFilter").at(0)["uri"], "https://kinst.localhost/*");

  // The bridge is in place before the page is asked for.
  const Json journal = fake_.journal();
  std::size_t script_at = 0, navigate_at = 0;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].value("call", "") == "AddScriptToExecuteOnDocumentCreated" && !script_at) script_at = i;
    if (journal[i].value("call", "") == "Navigate") navigate_at = i;
  }
  ASSERT_GT(navigate_at, 0u);
  EXPECT_LT(script_at, navigate_at);
  // The web view's own background is the page's before anything is shown.
  std::size_t colour_at = 0;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].value("call", "") == "Controller.put_DefaultBackgroundColor") colour_at = i;
  }
  ASSERT_GT(colour_at, 0u) << "the web view's background was never set";
  EXPECT_LT(colour_at, navigate_at);
  EXPECT_EQ(journal[colour_at]["colour"], "#0d1016");
  EXPECT_EQ(journal[colour_at]["alpha"], 255);
  EXPECT_NE(journal[script_at]["script"].get<std::string>().find("window.chrome.webview"), std::string::npos);
  EXPECT_EQ(journal[navigate_at]["uri"], "https://kinst.localhost/index.html");
}

// A runtime older than ICoreWebView2Controller2 takes the colour from the
// browser process's environment only; the window opens all the same.
class WebView2HostOnOlderRuntime : public WebView2Host {
 protected:
  void arrange() override { fake_.fail_next("controller2", E_NOINTERFACE); }
};

TEST_F(WebView2HostOnOlderRuntime, OpensWithoutTheBackgroundInterface) {
  EXPECT_FALSE(fake_.has("call", "Controller.put_DefaultBackgroundColor"));
  EXPECT_EQ(fake_.records("call", "Navigate").at(0)["uri"], "https://kinst.localhost/index.html");
}

TEST_F(WebView2Host, ServesThePageFromTheCarriedAssets) {
  // The first document, as the navigation asked for it.
  Json page = fake_.records("event", "WebResourceRequested").at(0)["response"];
  ASSERT_EQ(page["status"], 200);
  const std::string headers = page["headers"];
  EXPECT_TRUE(headers.starts_with("Content-Type: text/html\r\nContent-Security-Policy: ")) << headers;
  // The style block's nonce is fresh and is the one the policy admits.
  const std::string body = page["body"];
  const auto at = body.find("nonce=\"");
  ASSERT_NE(at, std::string::npos);
  const std::string nonce = body.substr(at + 7, body.find('"', at + 7) - at - 7);
  EXPECT_NE(nonce, "__KINST_NONCE__");
  EXPECT_NE(headers.find("'nonce-" + nonce + "'"), std::string::npos) << headers;

  Json script = request(std::wstring(kOrigin) + L"/assets/app.js")["response"];
  EXPECT_EQ(script["status"], 200);
  EXPECT_TRUE(script["headers"].get<std::string>().starts_with("Content-Type: text/javascript\r\n"));
  EXPECT_EQ(script["body"], testing::read_file(path_from_utf8(KINST_WV2_TEST_PAGE) / "assets" / "app.js"));

  for (const wchar_t* outside : {L"/missing.js", L"/../index.html.bak", L"/assets/../../secret.txt"}) {
    Json refused = request(std::wstring(kOrigin) + outside)["response"];
    EXPECT_EQ(refused["status"], 404) << narrow(outside);
    EXPECT_EQ(refused["reason"], "Not Found");
  }
}

TEST_F(WebView2Host, BridgeAnswersThePageThroughWebMessages) {
  // Not from the page's origin, and not the bridge's text: dropped.
  post(L"https://elsewhere.example/", R"({"kind":"invoke","id":4,"name":"get_installer_info","args":{}})");
  fake_.control<fake_wv2::FireWebMessage>(fake_wv2::kFireWebMessage)(
      kPageUrl.c_str(), L"{\"kind\":\"invoke\",\"id\":5,\"name\":\"get_installer_info\",\"args\":{}}", nullptr);
  post(kPageUrl, R"({"kind":"invoke","id":1,"name":"get_installer_info","args":{}})");
  post(kPageUrl, R"({"kind":"invoke","id":2,"name":"no_such_command","args":{}})");
  post(kPageUrl, R"({"kind":"invoke","id":3,"name":"emit_then_answer","args":{}})");
  ASSERT_TRUE(pump_until([&] { return answer_to(dispatched(fake_.journal()), 3).has_value(); }));

  const auto messages = dispatched(fake_.journal());
  auto info = answer_to(messages, 1);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["ok"], true);
  EXPECT_EQ((*info)["value"]["name"], "Kestrune Installer");
  EXPECT_EQ((*info)["value"]["version"], "0.1.1");
  auto unknown = answer_to(messages, 2);
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)["ok"], false);
  EXPECT_EQ((*unknown)["value"], "Command no_such_command not found");
  EXPECT_FALSE(answer_to(messages, 4));
  EXPECT_FALSE(answer_to(messages, 5));

  // The event reaches the page before the answer of the call that sent it.
  std::size_t event_at = messages.size(), answer_at = messages.size();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i]["kind"] == "event" && messages[i]["event"] == "test-progress") event_at = i;
    if (messages[i]["kind"] == "answer" && messages[i]["id"] == 3) answer_at = i;
  }
  ASSERT_LT(event_at, messages.size());
  EXPECT_LT(event_at, answer_at);
  EXPECT_EQ(messages[event_at]["payload"], (Json{{"step", 1}}));
}

// A call whose text holds a lone UTF-16 surrogate, as JSON.stringify writes
// it (an escape) or as a string that reached the host raw, is still answered.
TEST_F(WebView2Host, CallsWithLoneSurrogatesAreAnswered) {
  post(kPageUrl, R"({"kind":"invoke","id":1,"name":"no_such_command\ud800","args":{"password":"\udc00"}})");
  const std::wstring raw = L"{\"kind\":\"invoke\",\"id\":2,\"name\":\"get_installer_info\",\"args\":{\"p\":\"" +
                           std::wstring(1, wchar_t(0xD800)) + L"\"}}";
  fake_.control<fake_wv2::FireWebMessage>(fake_wv2::kFireWebMessage)(kPageUrl.c_str(), raw.c_str(), raw.c_str());
  ASSERT_TRUE(pump_until([&] {
    const auto messages = dispatched(fake_.journal());
    return answer_to(messages, 1).has_value() && answer_to(messages, 2).has_value();
  }));
  const auto messages = dispatched(fake_.journal());
  EXPECT_EQ((*answer_to(messages, 1))["value"], "Command no_such_command\uFFFD not found");
  EXPECT_EQ((*answer_to(messages, 2))["ok"], true);
}

TEST_F(WebView2Host, KeepsThePageOnItsOriginAndInOneWindow) {
  auto fire = fake_.control<fake_wv2::FireNavigationStarting>(fake_wv2::kFireNavigationStarting);
  struct Case {
    const wchar_t* uri;
    bool cancelled;
  };
  for (const Case& c : {Case{L"https://elsewhere.example/", true}, Case{L"https://kinst.localhost.example/", true},
                        Case{L"http://kinst.localhost/index.html", true}, Case{L"file:///C:/Windows/win.ini", true},
                        Case{L"https://kinst.localhost/index.html?step=2", false}}) {
    const std::size_t before = fake_.records("event", "NavigationStarting").size();
    fire(c.uri);
    ASSERT_TRUE(pump_until([&] { return fake_.records("event", "NavigationStarting").size() > before; }));
    EXPECT_EQ(fake_.records("event", "NavigationStarting").back()["cancel"], c.cancelled) << narrow(c.uri);
  }

  fake_.control<fake_wv2::FireNewWindowRequested>(fake_wv2::kFireNewWindowRequested)(L"https://elsewhere.example/");
  ASSERT_TRUE(pump_until([&] { return fake_.has("event", "NewWindowRequested"); }));
  EXPECT_EQ(fake_.records("event", "NewWindowRequested").at(0)["handled"], true);
}

TEST_F(WebView2Host, CloseRequestGoesToThePageWhileItListens) {
  auto close_requests = [&] {
    int n = 0;
    for (const auto& m : dispatched(fake_.journal())) n += m["kind"] == "close-requested";
    return n;
  };
  post(kPageUrl, R"({"kind":"close-handlers","active":true})");
  ASSERT_TRUE(pump_until([&] { return fake_.has("event", "WebMessageReceived"); }));
  ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return close_requests() == 1; }));
  EXPECT_TRUE(::IsWindow(hwnd_));
  EXPECT_EQ(destroyed_, 0);

  // Without a handler the window goes, and the runtime is let go of with it.
  post(kPageUrl, R"({"kind":"close-handlers","active":false})");
  ASSERT_TRUE(pump_until([&] { return fake_.records("event", "WebMessageReceived").size() == 2; }));
  ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !::IsWindow(hwnd_); }));
  EXPECT_EQ(destroyed_, 1);
  EXPECT_TRUE(fake_.has("call", "Controller.Close"));
  EXPECT_EQ(close_requests(), 1);
}

// The page's destroy request arrives inside the runtime's message event; the
// window goes once that event is over, never from inside it (the fake
// records a Close or a destroyed parent inside its events as an error, which
// TearDown reports).
TEST_F(WebView2Host, PageDestroysItsWindowAfterTheMessageEvent) {
  post(kPageUrl, R"({"kind":"destroy","id":7})");
  ASSERT_TRUE(pump_until([&] { return !::IsWindow(hwnd_); }));
  EXPECT_EQ(destroyed_, 1);
  EXPECT_EQ(fake_.records("call", "Controller.Close").size(), 1u);
}

// ------------------------------------------------------------ the executable

// This program's environment with the user's folders in a temporary home:
// Wine's own variables (the display above all) stay.
struct FoundBox {
  HWND hwnd = nullptr;
  std::string text;
};

// A top-level window of the process with this caption, and the text of its
// static controls.
FoundBox find_box(DWORD pid, const std::wstring& caption) {
  struct Search {
    DWORD pid;
    const std::wstring* caption;
    FoundBox found;
  } search{pid, &caption, {}};
  ::EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        wchar_t title[256] = {};
        ::GetWindowTextW(hwnd, title, 256);
        if (owner != s->pid || *s->caption != title) return TRUE;
        s->found.hwnd = hwnd;
        ::EnumChildWindows(
            hwnd,
            [](HWND child, LPARAM text_param) -> BOOL {
              wchar_t kind[32] = {}, text[2048] = {};
              ::GetClassNameW(child, kind, 32);
              if (::lstrcmpiW(kind, L"Static") == 0 && ::GetWindowTextW(child, text, 2048) > 0) {
                *reinterpret_cast<std::string*>(text_param) += narrow(text);
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&s->found.text));
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::expected<std::optional<int>, std::error_code> wait_for(os::ChildProcess& child) {
  return child.wait_until(std::chrono::steady_clock::now() + 60s);
}

// With no owner, a start-up box stands for the program in the taskbar and
// the task switcher: with the program's icon.  (Wine answers WM_GETICON from
// another process with nothing, so the box is this program's own.)
TEST(StartUpBox, ShowsTheProgramsIcon) {
  const std::wstring caption = L"WebView2 安装失败";
  std::atomic<LRESULT> big{0}, small{0};
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    HWND box = nullptr;
    while (std::chrono::steady_clock::now() < deadline &&
           !((box = ::FindWindowW(nullptr, caption.c_str())) && ::IsWindowVisible(box))) {
      std::this_thread::sleep_for(20ms);
    }
    if (!box) return;
    seen = true;
    big = ::SendMessageW(box, WM_GETICON, ICON_BIG, 0);
    small = ::SendMessageW(box, WM_GETICON, ICON_SMALL, 0);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  os::show_error_message_box("text", narrow(caption));
  watcher.join();
  ASSERT_TRUE(seen) << "no box appeared";
  EXPECT_NE(big.load(), 0);
  EXPECT_NE(small.load(), 0);
}

TEST(WindowsInstaller, EndsWithZeroWhenThePageDestroysItsWindow) {
  testing::TempHome home;
  const fs::path journal = home.root() / "fake-journal.json";
  auto child = os::start_process(installer_closing_at_once(home, path_from_utf8(KINST_INSTALLER_PATH), journal));
  ASSERT_TRUE(child) << os::error_text(child.error());
  auto code = wait_for(*child);
  ASSERT_TRUE(code && *code) << "the installer did not end";
  EXPECT_EQ(**code, 0);

  const Json records = Json::parse(testing::read_file(journal));
  auto entry = records_in(records, "call", "CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0]["userDataFolder"], path_to_utf8(home.local_app_data() / "com.kestrune.installer" / "EBWebView"));
  // The browser process would start with the page's background, and the
  // controller gets it too; the window shows the program's icon.
  EXPECT_EQ(entry[0]["backgroundVariable"], "FF0D1016");
  EXPECT_EQ(records_in(records, "call", "Controller.put_DefaultBackgroundColor").at(0)["colour"], "#0d1016");
  auto window = records_in(records, "call", "CreateCoreWebView2Controller").at(0);
  EXPECT_EQ(window["parentTitle"], "Kestrune Installer");
  EXPECT_EQ(window["parentClassIcon"], true);
  EXPECT_EQ(window["parentClassSmallIcon"], true);
  auto page = records_in(records, "event", "WebResourceRequested").at(0);
  EXPECT_EQ(page["uri"], "https://kinst.localhost/index.html");
  EXPECT_EQ(page["response"]["status"], 200);
  EXPECT_EQ(records_in(records, "event", "WebMessageReceived").size(), 1u);
  // The window went first, and the web view with it, after the message's
  // event was over.
  EXPECT_EQ(records_in(records, "call", "Controller.Close").size(), 1u);
  EXPECT_EQ(errors_in(records), "");
}

TEST(WindowsInstaller, WithoutARuntimeShowsTheInstallFailureAndEndsWithZero) {
  testing::TempHome home;
  if (find_webview2_runtime(Env(child_environment(home, {})))) {
    GTEST_SKIP() << "this prefix has a WebView2 runtime of its own";
  }
  os::ProcessSpec spec;
  spec.program = path_from_utf8(KINST_INSTALLER_PATH);
  spec.capture_output = false;
  spec.environment = child_environment(home, {});
  auto child = os::start_process(spec);
  ASSERT_TRUE(child) << os::error_text(child.error());

  // This build carries no runtime installer, so installing fails and says so
  // in the box; no window of the installer's own exists meanwhile.
  FoundBox box;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(box = find_box(child->id(), L"WebView2 安装失败")).hwnd && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(box.hwnd, nullptr) << "no error box appeared";
  EXPECT_TRUE(box.text.starts_with("检测到系统缺少 Microsoft Edge WebView2 Runtime")) << box.text;
  EXPECT_NE(box.text.find("无法保存内置 WebView2 安装程序："), std::string::npos) << box.text;
  EXPECT_EQ(::FindWindowW(kWebView2WindowClass, nullptr), nullptr);
  ::PostMessageW(box.hwnd, WM_COMMAND, IDOK, 0);

  auto code = wait_for(*child);
  ASSERT_TRUE(code && *code) << "the installer did not end after its box was closed";
  EXPECT_EQ(**code, 0);
  // The lock was given back.
  EXPECT_FALSE(fs::exists(home.temp() / "KestruneInstaller-WebView2Install.lock"));
}

}  // namespace
}  // namespace kinst::shell
