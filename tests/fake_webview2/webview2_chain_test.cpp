// The chain a Windows window goes through, proved under Wine against the fake
// runtime: the lookup finds it, its entry point makes an environment with our
// options, a controller lives on a real window, and the page's traffic (its
// resources, messages, navigations, new windows, scripts) passes through our
// declarations both ways.  A small host in this file plays the window's part.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_webview2/fake_client.h"
#include "support/json.h"
#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "shell/webview.h"
#include "shell/webview2_runtime.h"
#include "support/temp_home.h"

namespace kinst::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wv2::ComRef;

// The one top-level window, sized as the installer's, shared by the tests:
// Wine without a window manager waits about 2 s for a shown window to go.
class TestWindow {
 public:
  // Every fixture takes this one window. It is made on the first call only, and later tests reuse
  // the same handle, so the test window is never shown twice.
  static TestWindow& shared() {
    // A function-local static is initialised once, even when several threads call at the same
    // time. The object is never deleted, so no destructor runs at exit and this code never
    // destroys the window.
    static TestWindow* window = new TestWindow();  // lives until the process ends
    return *window;
  }
  HWND hwnd() const { return hwnd_; }
  // The client rectangle is read afresh on each call. Its left and top are 0, so right and bottom
  // are the width and height. If GetClientRect fails, r stays zeroed.
  RECT client() const {
    RECT r{};
    ::GetClientRect(hwnd_, &r);
    return r;
  }

 private:
  // The class's procedure is DefWindowProcW, so the window needs no procedure of its own.
  // RegisterClassW's result is not checked. If CreateWindowExW fails, hwnd_ stays null, and SetUp
  // reports that as the xvfb-run hint.
  TestWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KinstWebView2ChainTest";
    ::RegisterClassW(&wc);
    // The title is what the first test reads back from the fake as parentTitle. 1180 by 820 is the
    // outer size, so the client area the controller is sized to is smaller by the frame.
    hwnd_ = ::CreateWindowExW(0, wc.lpszClassName, L"Kestrune Installer", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              CW_USEDEFAULT, CW_USEDEFAULT, 1180, 820, nullptr, nullptr, wc.hInstance, nullptr);
  }
  HWND hwnd_ = nullptr;
};

// Converts a string the runtime returned through wv2::take_co_task_string, so the tests can
// compare and store std::wstring values.
std::wstring take(LPWSTR text) { return wv2::take_co_task_string(text); }

// Gives a RECT the shape the fake records for put_Bounds, so a window rectangle can be compared
// with a journal entry directly.
Json bounds_json(const RECT& r) {
  return Json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

// Each test gets its own TempHome, Env and FakeRuntime but the shared window. The three ComRef
// members are filled by the helpers below and released in TearDown.
class WebView2Chain : public ::testing::Test {
 protected:
  // The apartment set here is what the fake records as "STA". env_ points the runtime lookup at
  // the fake's fixed folder through kRuntimeFolderVariable. The live-object count taken last is
  // the baseline the first test expects to return to.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(fake_.loaded()) << "the fake runtime was not built next to this program";
    ASSERT_NE(window_.hwnd(), nullptr) << "no window: run under xvfb-run";
    env_ = home_.env();
    env_.set(kRuntimeFolderVariable, path_to_utf8(kFakeFolder));
    live_before_ = fake_.live_objects();
  }
  // Release runs from the view, through the controller, which is closed before its reference goes,
  // to the environment. Tests that already reset these leave empty refs, and the controller check
  // skips them. Any error in the fake's journal fails the test. COM is uninitialised only after
  // the references are gone.
  void TearDown() override {
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    environment_.reset();
    EXPECT_EQ(errors_in(fake_.journal()), "");
    ::CoUninitialize();
  }

  // Lookup, entry point, environment.
  void start_environment() {
    // Each step asserts, so a failure returns only from this helper. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so the test stops too.
    auto runtime = find_webview2_runtime(env_);
    ASSERT_TRUE(runtime);
    auto folder = webview2_user_data_folder(env_);
    ASSERT_TRUE(folder) << folder.error();
    // The completion may come only later, so done is polled by pump_until. environment_ stays
    // empty when creation failed, and the last assertion catches that.
    bool done = false;
    auto started = create_webview2_environment(
        *runtime, EnvironmentRequest{*folder, std::string(WindowConfig{}.browser_arguments)},
        [&](std::expected<ComRef<wv2::Environment>, std::string> created) {
          done = true;
          if (created) environment_ = *created;
        });
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(pump_until([&] { return done; }));
    ASSERT_TRUE(environment_);
  }

  // Controller on the window, sized to its client area, and its web view.
  void start_controller() {
    start_environment();
    // E_PENDING stands for "not called yet". The completion handler overwrites it with the real
    // result, and pump_until waits for that.
    HRESULT result = E_PENDING;
    auto handler = wv2::callback<wv2::ControllerCompletedHandler>([&](HRESULT hr, wv2::Controller* created) {
      result = hr;
      controller_ = created;
      return S_OK;
    });
    ASSERT_EQ(environment_->CreateCoreWebView2Controller(window_.hwnd(), handler.get()), S_OK);
    ASSERT_TRUE(pump_until([&] { return result != E_PENDING; }));
    ASSERT_EQ(result, S_OK);
    ASSERT_TRUE(controller_);
    // The controller is sized to the shared window's client rectangle. The first test checks that
    // the fake saw these bounds and that they equal the parent's own client area.
    ASSERT_EQ(controller_->put_Bounds(window_.client()), S_OK);
    ASSERT_EQ(controller_->put_IsVisible(TRUE), S_OK);
    ASSERT_EQ(controller_->get_CoreWebView2(webview_.put()), S_OK);
    ASSERT_TRUE(webview_);
  }

  // Answers every request of the page's origin: the page itself with its
  // policy, anything else with 404; as a host answers from its assets.
  void serve_page(const std::string& html) {
    // The filter decides which requests reach the handler. Requests to another origin are recorded
    // by the fake as unmatched and get no response.
    ASSERT_EQ(webview_->AddWebResourceRequestedFilter((std::wstring(kOrigin) + L"/*").c_str(),
                                                      wv2::ResourceContext::all),
              S_OK);
    // html is captured by value because the handler outlives this call and runs on every later
    // request.
    auto handler = wv2::callback<wv2::WebResourceRequestedHandler>(
        [this, html](wv2::WebView*, wv2::WebResourceRequestedEventArgs* args) -> HRESULT {
          ComRef<wv2::WebResourceRequest> request;
          args->get_Request(request.put());
          LPWSTR uri = nullptr;
          request->get_Uri(&uri);
          // Only the exact index.html URI counts as the page. For example, kOrigin plus
          // "/missing.js" gets an empty body and a 404.
          const bool page = take(uri) == std::wstring(kOrigin) + L"/index.html";
          const std::string body = page ? html : std::string();
          // SHCreateMemStream copies the bytes into a new stream, so the stream does not depend on
          // body staying alive.
          auto stream = ComRef<IStream>::adopt(
              ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
          ComRef<wv2::WebResourceResponse> response;
          // The page's header string is asserted verbatim later, Content-Security-Policy included.
          // The 404 carries only text/plain.
          HRESULT hr = environment_->CreateWebResourceResponse(
              stream.get(), page ? 200 : 404, page ? L"OK" : L"Not Found",
              page ? L"Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'"
                   : L"Content-Type: text/plain",
              response.put());
          // If the response cannot be made, the failure is returned and the request is left
          // without an answer.
          if (FAILED(hr)) return hr;
          return args->put_Response(response.get());
        });
    // The token is not kept, so the handler is never removed explicitly. Closing the controller
    // drops it.
    EventRegistrationToken token{};
    ASSERT_EQ(webview_->add_WebResourceRequested(handler.get(), &token), S_OK);
  }

  // Members are constructed in declaration order: home_ first, then env_, which SetUp fills from
  // home_, then fake_.
  testing::TempHome home_;
  Env env_;
  FakeRuntime fake_;
  // A reference to the process-wide window. The fixture does not own it.
  TestWindow& window_ = TestWindow::shared();
  ComRef<wv2::Environment> environment_;
  ComRef<wv2::Controller> controller_;
  ComRef<wv2::WebView> webview_;
  long live_before_ = 0;
};

TEST_F(WebView2Chain, LookupEntryPointAndControllerOnTheWindow) {
  auto runtime = find_webview2_runtime(env_);
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->source, RuntimeSource::fixed_folder);
  EXPECT_EQ(runtime->dll, runtime_dll_in(kFakeFolder));
  EXPECT_EQ(webview2_runtime_version(env_), "runtime");  // a fixed folder goes by its name

  ASSERT_NO_FATAL_FAILURE(start_controller());
  // A single entry-point call means making the controller did not create a second environment.
  auto entry = fake_.records("call", "CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0]["first"], true);
  EXPECT_EQ(entry[0]["runtimeType"], 1);  // a fixed-version folder
  EXPECT_EQ(entry[0]["userDataFolder"],
            path_to_utf8(home_.local_app_data() / "com.kestrune.installer" / "EBWebView"));
  EXPECT_EQ(entry[0]["apartment"], "STA");
  EXPECT_EQ(entry[0]["options"]["environmentOptions"], "S_OK");
  EXPECT_EQ(entry[0]["options"]["additionalBrowserArguments"],
            "--use-gl=angle --use-angle=swiftshader --enable-unsafe-swiftshader "
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  EXPECT_EQ(entry[0]["options"]["singleSignOn"], false);
  EXPECT_EQ(entry[0]["options"]["laterInterface"], "E_NOINTERFACE");

  auto controller = fake_.records("call", "CreateCoreWebView2Controller");
  ASSERT_EQ(controller.size(), 1u);
  EXPECT_EQ(controller[0]["parentIsWindow"], true);
  EXPECT_EQ(controller[0]["parentTitle"], "Kestrune Installer");
  auto bounds = fake_.records("call", "Controller.put_Bounds");
  ASSERT_EQ(bounds.size(), 1u);
  EXPECT_EQ(bounds[0]["bounds"], bounds_json(window_.client()));
  // The bounds sent must equal the parent's client rectangle as the fake measured it, so the view
  // fills the window with no offset.
  EXPECT_EQ(bounds[0]["bounds"], bounds[0]["parentClient"]);
  // Guards against both sides being an empty rectangle, which would match trivially.
  EXPECT_GT(window_.client().right, 0);

  ComRef<wv2::Settings> settings;
  ASSERT_EQ(webview_->get_Settings(settings.put()), S_OK);
  // Each setting is switched off through the view's settings object and must reach the fake as
  // false.
  EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
  EXPECT_EQ(settings->put_AreHostObjectsAllowed(FALSE), S_OK);
  EXPECT_EQ(settings->put_IsStatusBarEnabled(FALSE), S_OK);
  EXPECT_EQ(fake_.records("call", "Settings.put_AreDevToolsEnabled").at(0)["value"], false);
  EXPECT_EQ(fake_.records("call", "Settings.put_AreHostObjectsAllowed").at(0)["value"], false);
  EXPECT_EQ(fake_.records("call", "Settings.put_IsStatusBarEnabled").at(0)["value"], false);

  // Everything the fake made goes away once the host closes and lets go.
  settings.reset();
  webview_.reset();
  EXPECT_EQ(controller_->Close(), S_OK);
  controller_.reset();
  environment_.reset();
  // Back at the SetUp baseline means nothing the fake made during this test is still alive.
  EXPECT_EQ(fake_.live_objects(), live_before_);
}

TEST_F(WebView2Chain, PageTrafficPassesBothWays) {
  ASSERT_NO_FATAL_FAILURE(start_controller());
  ASSERT_NO_FATAL_FAILURE(serve_page("<!doctype html><title>t</title>"));

  std::vector<std::pair<std::wstring, std::wstring>> messages;  // source, json
  auto on_message = wv2::callback<wv2::WebMessageReceivedHandler>(
      [&](wv2::WebView* sender, wv2::WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR source = nullptr, json = nullptr, text = nullptr;
        args->get_Source(&source);
        args->get_WebMessageAsJson(&json);
        // The message is read both ways: as JSON, and as a string, which must be refused.
        EXPECT_EQ(args->TryGetWebMessageAsString(&text), E_INVALIDARG);  // an object, not a string
        messages.emplace_back(take(source), take(json));
        // The handler replies from inside itself. The reply must show up as a PostWebMessageAsJson
        // call carrying this JSON.
        return sender->PostWebMessageAsJson(L"{\"answer\":1}");
      });
  auto on_navigation = wv2::callback<wv2::NavigationStartingHandler>(
      [](wv2::WebView*, wv2::NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        return args->put_Cancel(take(uri).starts_with(std::wstring(kOrigin) + L"/") ? FALSE : TRUE);
      });
  int loads = 0;
  auto on_content = wv2::callback<wv2::ContentLoadingHandler>([&](wv2::WebView*, IUnknown*) -> HRESULT {
    ++loads;
    return S_OK;
  });
  auto on_new_window = wv2::callback<wv2::NewWindowRequestedHandler>(
      [](wv2::WebView*, wv2::NewWindowRequestedEventArgs* args) -> HRESULT { return args->put_Handled(TRUE); });
  // One token is reused for all four registrations. None is removed later, so its value is never
  // read.
  EventRegistrationToken token{};
  ASSERT_EQ(webview_->add_WebMessageReceived(on_message.get(), &token), S_OK);
  ASSERT_EQ(webview_->add_NavigationStarting(on_navigation.get(), &token), S_OK);
  ASSERT_EQ(webview_->add_ContentLoading(on_content.get(), &token), S_OK);
  ASSERT_EQ(webview_->add_NewWindowRequested(on_new_window.get(), &token), S_OK);

  std::wstring script_id;
  ASSERT_EQ(webview_->AddScriptToExecuteOnDocumentCreated(
                L"window.__bridge = 1;", wv2::callback<wv2::AddScriptCompletedHandler>([&](HRESULT, LPCWSTR id) {
                                           script_id = id ? id : L"";
                                           return S_OK;
                                         }).get()),
            S_OK);
  ASSERT_EQ(webview_->Navigate((std::wstring(kOrigin) + L"/index.html").c_str()), S_OK);
  // The page has loaded once and the script id has arrived. The resource event is awaited
  // separately because the runtime records it on its own thread.
  ASSERT_TRUE(pump_until([&] { return loads == 1 && !script_id.empty(); }));
  ASSERT_TRUE(pump_until([&] { return fake_.has("event", "WebResourceRequested"); }));

  auto page = fake_.records("event", "WebResourceRequested").at(0);
  EXPECT_EQ(page["matched"], true);
  EXPECT_EQ(page["response"]["status"], 200);
  EXPECT_EQ(page["response"]["body"], "<!doctype html><title>t</title>");
  EXPECT_EQ(page["response"]["headers"], "Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'");
  EXPECT_EQ(fake_.records("call", "AddScriptToExecuteOnDocumentCreated").at(0)["script"], "window.__bridge = 1;");

  // The fake's controls raise events as if the page caused them: a missing file, a foreign-origin
  // resource, a message, a foreign navigation and a new-window request.
  auto fire_resource = fake_.control<fake_wv2::FireWebResourceRequested>(fake_wv2::kFireWebResourceRequested);
  fire_resource((std::wstring(kOrigin) + L"/missing.js").c_str(), L"GET");
  fire_resource(L"https://elsewhere.example/x.js", L"GET");
  fake_.control<fake_wv2::FireWebMessage>(fake_wv2::kFireWebMessage)(
      (std::wstring(kOrigin) + L"/index.html").c_str(), L"{\"cmd\":\"get_installer_info\"}", nullptr);
  fake_.control<fake_wv2::FireNavigationStarting>(fake_wv2::kFireNavigationStarting)(L"https://elsewhere.example/");
  fake_.control<fake_wv2::FireNewWindowRequested>(fake_wv2::kFireNewWindowRequested)(L"https://elsewhere.example/");
  bool executed = false;
  std::wstring result;
  ASSERT_EQ(webview_->ExecuteScript(L"1 + 1", wv2::callback<wv2::ExecuteScriptCompletedHandler>(
                                                  [&](HRESULT, LPCWSTR json) {
                                                    executed = true;
                                                    result = json ? json : L"";
                                                    return S_OK;
                                                  }).get()),
            S_OK);
  // A response is recorded once the runtime has read it, on a thread of its
  // own: the one the host answered may come after the one it never saw.
  ASSERT_TRUE(pump_until([&] {
    // 3 is the page request plus the two fired resource requests.
    return executed && fake_.has("event", "NewWindowRequested") &&
           fake_.records("event", "WebResourceRequested").size() == 3;
  }));

  auto resources = fake_.records("event", "WebResourceRequested");
  // Looks up a record by URI, since the order of the records is not fixed. When nothing matches it
  // returns an empty Json, so the checks below fail against an empty value.
  auto resource = [&](std::string_view uri) {
    for (const auto& r : resources) {
      if (r["uri"] == uri) return r;
    }
    return Json();
  };
  EXPECT_EQ(resource("https://kinst.localhost/missing.js")["response"]["status"], 404);
  const Json elsewhere = resource("https://elsewhere.example/x.js");
  EXPECT_EQ(elsewhere["matched"], false);  // another origin never reaches the host
  EXPECT_FALSE(elsewhere.contains("response"));

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, std::wstring(kOrigin) + L"/index.html");
  EXPECT_EQ(messages[0].second, L"{\"cmd\":\"get_installer_info\"}");
  EXPECT_EQ(fake_.records("call", "PostWebMessageAsJson").at(0)["json"], "{\"answer\":1}");

  auto navigations = fake_.records("event", "NavigationStarting");
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0]["cancel"], false);
  EXPECT_EQ(navigations[1]["cancel"], true);
  EXPECT_EQ(loads, 1);  // the cancelled one never loads
  EXPECT_EQ(fake_.records("event", "NewWindowRequested").at(0)["handled"], true);
  EXPECT_EQ(fake_.records("call", "ExecuteScript").at(0)["script"], "1 + 1");
  // The fake answers "1 + 1" with "null". The check shows that the completion's JSON reached the
  // host as sent, not that the script was evaluated.
  EXPECT_EQ(result, L"null");

  // Closed: the runtime refuses further work and drops the handlers.
  EXPECT_EQ(controller_->Close(), S_OK);
  // Once closed, navigation fails with ERROR_INVALID_STATE wrapped as an HRESULT.
  EXPECT_EQ(webview_->Navigate(kOrigin), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

// A parent window destroyed while its controller is being made ends the
// creation with E_ABORT, and no controller is handed over.
TEST_F(WebView2Chain, ControllerCreationEndsWithItsParentWindow) {
  ASSERT_NO_FATAL_FAILURE(start_environment());
  // A separate STATIC window is used, not the shared one, so destroying it leaves the other tests
  // their parent.
  HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  HRESULT result = E_PENDING;
  bool handed_over = false;
  auto handler = wv2::callback<wv2::ControllerCompletedHandler>([&](HRESULT hr, wv2::Controller* created) {
    result = hr;
    handed_over = created != nullptr;
    return S_OK;
  });
  ASSERT_EQ(environment_->CreateCoreWebView2Controller(parent, handler.get()), S_OK);
  ::DestroyWindow(parent);
  ASSERT_TRUE(pump_until([&] { return result != E_PENDING; }));
  EXPECT_EQ(result, E_ABORT);
  EXPECT_FALSE(handed_over);
}

TEST_F(WebView2Chain, FailuresReachTheCaller) {
  auto runtime = find_webview2_runtime(env_);
  ASSERT_TRUE(runtime);
  auto folder = webview2_user_data_folder(env_);
  ASSERT_TRUE(folder);
  // "--x" is an arbitrary argument string; only failures are checked in this test.
  const EnvironmentRequest request{*folder, "--x"};

  // The entry point refuses at once: an error now, no callback later.
  fake_.fail_next("entry", E_ACCESSDENIED);
  bool called = false;
  // The refusal comes back as the returned error, with the HRESULT in hex: 0x80070005 is
  // E_ACCESSDENIED. called is checked only after the next case has also pumped messages.
  auto refused = create_webview2_environment(*runtime, request, [&](auto) { called = true; });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("0x80070005"), std::string::npos) << refused.error();

  // The environment fails later: the callback says so.
  fake_.fail_next("environment", E_FAIL);
  // outcome stays empty until the callback fires. It then holds either an environment or an error
  // text, where E_FAIL reads 0x80004005.
  std::optional<std::expected<ComRef<wv2::Environment>, std::string>> outcome;
  ASSERT_TRUE(create_webview2_environment(*runtime, request, [&](auto created) { outcome = std::move(created); }));
  ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }));
  ASSERT_FALSE(*outcome);
  EXPECT_NE(outcome->error().find("0x80004005"), std::string::npos) << outcome->error();
  // Checked after pumping, so a late callback from the refused attempt would have been seen by
  // now.
  EXPECT_FALSE(called);

  // The controller fails: its handler gets the failure and no controller.
  ASSERT_NO_FATAL_FAILURE(start_environment());
  fake_.fail_next("controller", E_ABORT);
  HRESULT result = E_PENDING;
  // Starts true, so the check proves the handler both ran and received a null controller.
  bool got_controller = true;
  ASSERT_EQ(environment_->CreateCoreWebView2Controller(
                window_.hwnd(), wv2::callback<wv2::ControllerCompletedHandler>([&](HRESULT hr, wv2::Controller* c) {
                                  result = hr;
                                  got_controller = c != nullptr;
                                  return S_OK;
                                }).get()),
            S_OK);
  ASSERT_TRUE(pump_until([&] { return result != E_PENDING; }));
  EXPECT_EQ(result, E_ABORT);
  EXPECT_FALSE(got_controller);

  // A relative runtime path is never loaded.
  auto relative = *runtime;
  // The same runtime with its DLL path made relative. Creation must refuse at once, so the
  // callback is never needed.
  relative.dll = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  EXPECT_FALSE(create_webview2_environment(relative, request, [](auto) {}));
}

// The installed runtime as its updater records it, written into the Wine
// prefix's registry for the duration of the test and removed afterwards.
class RegistryEntries {
 public:
  static constexpr std::string_view kUpdaterKey = "Software\\Microsoft\\EdgeUpdate";
  // Remembers whether the updater key already existed, so the destructor deletes the tree only
  // when this test created it.
  RegistryEntries() {
    HKEY existing = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, widen(kUpdaterKey).c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS) {
      ::RegCloseKey(existing);
      had_updater_key_ = true;
    }
  }
  ~RegistryEntries() {
    // RegDeleteTreeW removes the key together with every subkey and value beneath it.
    if (!had_updater_key_) ::RegDeleteTreeW(HKEY_CURRENT_USER, widen(kUpdaterKey).c_str());
  }
  bool set(std::string_view key, std::string_view name, std::string_view value) {
    HKEY handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                          nullptr) != ERROR_SUCCESS) {
      return false;
    }
    std::wstring data = widen(value);
    LSTATUS rc = ::RegSetValueExW(handle, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
  }
  bool had_updater_key() const { return had_updater_key_; }

 private:
  bool had_updater_key_ = false;
};

TEST_F(WebView2Chain, InstalledRuntimeFoundThroughTheRegistry) {
  RegistryEntries registry;
  // The test skips rather than fails when the prefix already has an updater key or a runtime,
  // since the result would then depend on entries it did not write.
  if (registry.had_updater_key() || find_webview2_runtime(home_.env())) {
    GTEST_SKIP() << "this prefix has an updater or a runtime of its own";
  }
  // A versioned runtime folder with a copy of the fake's DLL in it.
  const fs::path versions = home_.local_app_data() / "Microsoft" / "EdgeWebView" / "Application";
  // Makes the version folder's directories first, so the copied DLL lands at the exact path lookup
  // builds.
  fs::create_directories(runtime_dll_in(versions / "130.0.1.2").parent_path());
  fs::copy_file(runtime_dll_in(kFakeFolder), runtime_dll_in(versions / "130.0.1.2"));
  const Env plain = home_.env();  // no WEBVIEW2_BROWSER_EXECUTABLE_FOLDER

  ASSERT_TRUE(registry.set(kRuntimeClientsKey, "pv", "0.0.0.0"));
  ASSERT_TRUE(registry.set(kRuntimeClientsKey, "location", path_to_utf8(versions)));
  EXPECT_FALSE(find_webview2_runtime(plain)) << "0.0.0.0 means not installed";

  ASSERT_TRUE(registry.set(kRuntimeClientsKey, "pv", "130.0.1.2"));
  auto from_clients = find_webview2_runtime(plain);
  ASSERT_TRUE(from_clients);
  // Found through the clients key: the DLL inside location/pv, marked installed, with pv as its
  // version.
  EXPECT_EQ(*from_clients, (WebView2Runtime{runtime_dll_in(versions / "130.0.1.2"), RuntimeSource::installed,
                                            "130.0.1.2"}));

  // A client-state folder without its DLL is ignored, and lookup falls back to the clients entry.
  ASSERT_TRUE(registry.set(kRuntimeClientStateKey, "EBWebView", path_to_utf8(versions / "missing.9")));
  EXPECT_EQ(find_webview2_runtime(plain), from_clients) << "a folder without its DLL is passed over";
  ASSERT_TRUE(registry.set(kRuntimeClientStateKey, "EBWebView", path_to_utf8(versions / "130.0.1.2")));
  EXPECT_EQ(webview2_runtime_version(plain), "130.0.1.2");

  // A DLL that is no library is found but not usable: the runtime counts as
  // missing, so the start-up guarantee installs it instead of the window
  // failing later.
  const fs::path broken = versions / "131.0.0.1";
  fs::create_directories(runtime_dll_in(broken).parent_path());
  // A text file under the DLL's name: it exists on disk, but it cannot load as a library.
  std::ofstream(runtime_dll_in(broken)) << "not a library";
  ASSERT_TRUE(registry.set(kRuntimeClientStateKey, "EBWebView", path_to_utf8(broken)));
  ASSERT_TRUE(find_webview2_runtime(plain));
  // Lookup accepts the path because the file exists. It is the version query that fails and
  // returns nothing.
  EXPECT_EQ(find_webview2_runtime(plain)->dll, runtime_dll_in(broken));
  EXPECT_FALSE(webview2_runtime_version(plain));
}

}  // namespace
}  // namespace kinst::shell
