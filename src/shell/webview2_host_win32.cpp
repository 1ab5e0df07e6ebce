// The window host on Windows: a Win32 window with a WebView2 controller in
// it.  Only the engine's glue lives here: the page session decides what the
// page is served and what its messages do, the runtime lookup decides which
// runtime is started.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <string>
#include <utility>

#include "platform/app_icon.h"
#include "platform/system.h"
#include "platform/wide_text.h"
#include "shell/page_session.h"
#include "shell/webview.h"
#include "shell/webview2_host.h"
#include "shell/webview2_page.h"
#include "shell/webview2_runtime.h"

namespace kinst::shell {
namespace {

using wv2::ComRef;
using wv2::hresult_text;

// Posted to the window when answers or events wait for the page.
constexpr UINT kFlushMessage = WM_APP + 1;
// Posted to the window when it is to go.  The runtime cannot be re-entered
// from its own handlers, and destroying the window closes the web view
// (which pumps messages): so the window is destroyed from the message loop,
// after whatever handler asked for it has returned.  Posting also works from
// any thread, where DestroyWindow would fail.
constexpr UINT kDestroyMessage = WM_APP + 2;

std::string take_string(LPWSTR text) { return narrow(wv2::take_co_task_string(text)); }

// Calls of Windows 10 versions later than the oldest the runtime supports,
// looked up at run time so the program still starts (and can show the
// start-up boxes) where they are missing.
struct DpiCalls {
  using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using DpiForWindow = UINT(WINAPI*)(HWND);
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  SetAwareness set_awareness = nullptr;
  DpiForWindow dpi_for_window = nullptr;
  AdjustForDpi adjust_for_dpi = nullptr;

  static const DpiCalls& get() {
    static const DpiCalls calls = [] {
      DpiCalls c;
      if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
        c.set_awareness = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
        c.dpi_for_window =
            reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
        c.adjust_for_dpi = reinterpret_cast<AdjustForDpi>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "AdjustWindowRectExForDpi")));
      }
      return c;
    }();
    return calls;
  }
};

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kWindowExStyle = 0;

class WebView2Host final : public WebviewHost, private PageHost {
 public:
  explicit WebView2Host(Env env) : env_(std::move(env)) {}
  ~WebView2Host() override {
    if (HWND hwnd = hwnd_.load()) {
      on_destroyed_ = nullptr;
      ::DestroyWindow(hwnd);
    }
    release_web_view();
  }

  std::expected<void, std::string> build(AppContext context, CommandHandler handler,
                                         std::function<void()> on_destroyed, HostHooks hooks) override;

  void run_event_loop() override {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

 private:
  enum class Stage { starting, running, failed };

  // PageHost: from any thread.
  void schedule_flush() override {
    if (HWND hwnd = hwnd_.load()) ::PostMessageW(hwnd, kFlushMessage, 0, 0);
  }
  void destroy_window() override {
    if (HWND hwnd = hwnd_.load()) ::PostMessageW(hwnd, kDestroyMessage, 0, 0);
  }
  std::expected<void, std::string> open_with_system(const std::string& url) override {
    return os::open_with_default_handler(url);
  }

  std::expected<void, std::string> create_window(const WindowConfig& config);
  void place_window(const WindowConfig& config);
  unsigned dpi() const;
  RECT outer_for_client(int width, int height, unsigned dpi) const;
  void fail(std::string message) {
    if (stage_ != Stage::starting) return;
    failure_ = std::move(message);
    stage_ = Stage::failed;
  }

  void on_environment(std::expected<ComRef<wv2::Environment>, std::string> created);
  HRESULT on_controller(HRESULT result, wv2::Controller* created);
  std::expected<void, std::string> attach_events();
  void on_scripts_added();
  void resize_to_window();
  void flush();
  void release_web_view();

  HRESULT serve(wv2::WebResourceRequestedEventArgs* args);
  HRESULT on_message(wv2::WebMessageReceivedEventArgs* args);

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  // Wraps a runtime callback so that it does nothing once this host is gone:
  // the runtime may still answer a call made just before.
  template <class Fn>
  auto while_alive(Fn fn) {
    return [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)](auto&&... args) {
      using Result = decltype(fn(std::forward<decltype(args)>(args)...));
      if (alive.expired()) {
        if constexpr (std::is_void_v<Result>) {
          return;
        } else {
          return Result(S_OK);
        }
      }
      return fn(std::forward<decltype(args)>(args)...);
    };
  }

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Env env_;
  WindowConfig config_;
  std::optional<PageSession> session_;
  std::function<void()> on_destroyed_;
  std::atomic<HWND> hwnd_{nullptr};
  Stage stage_ = Stage::starting;
  std::string failure_;
  std::size_t scripts_pending_ = 0;
  ComRef<wv2::Environment> environment_;
  ComRef<wv2::Controller> controller_;
  ComRef<wv2::WebView> webview_;
};

std::expected<void, std::string> WebView2Host::build(AppContext context, CommandHandler handler,
                                                     std::function<void()> on_destroyed, HostHooks hooks) {
  // The runtime calls back on this thread while it pumps messages, as a
  // single-threaded apartment wants.
  HRESULT co = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(co)) return std::unexpected("cannot start COM on the window's thread: " + hresult_text(co));
  // Sizes are the page's logical pixels on every display; the system must
  // not stretch a bitmap of them.
  if (auto set = DpiCalls::get().set_awareness) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  auto runtime = find_webview2_runtime(env_);
  if (!runtime) return std::unexpected(std::string("no usable WebView2 runtime was found"));
  auto data_folder = webview2_user_data_folder(env_);
  if (!data_folder) return std::unexpected(data_folder.error());

  config_ = context.window;
  session_.emplace(kWebView2Site, context.assets, config_.page, std::move(handler), static_cast<PageHost&>(*this),
                   std::move(hooks));
  on_destroyed_ = std::move(on_destroyed);
  if (auto made = create_window(config_); !made) return made;

  auto started = create_webview2_environment(
      *runtime, EnvironmentRequest{*data_folder, std::string(config_.browser_arguments)},
      while_alive([this](std::expected<ComRef<wv2::Environment>, std::string> created) {
        on_environment(std::move(created));
      }));
  if (!started) return std::unexpected(started.error());

  // The environment, the controller and the scripts arrive through this
  // thread's messages; the window is up and answers meanwhile.
  MSG msg;
  while (stage_ == Stage::starting && hwnd_.load()) {
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (stage_ == Stage::failed) return std::unexpected(failure_);
  if (stage_ != Stage::running) return std::unexpected(std::string("the window went away while it was starting"));
  return {};
}

std::expected<void, std::string> WebView2Host::create_window(const WindowConfig& config) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  if (!::GetClassInfoExW(instance, kWebView2WindowClass, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WebView2Host::window_proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    // The title bar, the taskbar and the task switcher show the program's
    // own icon.
    wc.hIcon = os::application_icon(false);
    wc.hIconSm = os::application_icon(true);
    // What shows before the page has painted: the page's own background.
    wc.hbrBackground =
        ::CreateSolidBrush(RGB(config.background.red, config.background.green, config.background.blue));
    wc.lpszClassName = kWebView2WindowClass;
    if (!::RegisterClassExW(&wc)) {
      return std::unexpected("cannot register the window class: error " + std::to_string(::GetLastError()));
    }
  }
  std::wstring title = widen(config.title);
  DWORD style = kWindowStyle;
  if (!config.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  // Made hidden, then sized for the display it landed on and shown.
  HWND hwnd = ::CreateWindowExW(kWindowExStyle, kWebView2WindowClass, title.c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, config.width, config.height, nullptr, nullptr, instance, this);
  if (!hwnd) return std::unexpected("cannot create the window: error " + std::to_string(::GetLastError()));
  place_window(config);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd);
  ::SetForegroundWindow(hwnd);
  return {};
}

unsigned WebView2Host::dpi() const {
  HWND hwnd = hwnd_.load();
  if (auto get = DpiCalls::get().dpi_for_window; get && hwnd) {
    if (UINT value = get(hwnd)) return value;
  }
  return USER_DEFAULT_SCREEN_DPI;
}

RECT WebView2Host::outer_for_client(int width, int height, unsigned dpi) const {
  RECT rect{0, 0, width, height};
  HWND hwnd = hwnd_.load();
  DWORD style = hwnd ? static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)) : kWindowStyle;
  if (auto adjust = DpiCalls::get().adjust_for_dpi) {
    adjust(&rect, style, FALSE, kWindowExStyle, dpi);
  } else {
    ::AdjustWindowRectEx(&rect, style, FALSE, kWindowExStyle);
  }
  return rect;
}

// The page's size is the client area's; the frame comes on top.  Centred on
// the work area of the display the window is on, and never larger than that
// area, so a small display still shows the whole frame.
void WebView2Host::place_window(const WindowConfig& config) {
  HWND hwnd = hwnd_.load();
  const unsigned scale = dpi();
  RECT outer = outer_for_client(scaled_to_dpi(config.width, scale), scaled_to_dpi(config.height, scale), scale);
  int width = outer.right - outer.left;
  int height = outer.bottom - outer.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    const RECT& work = monitor.rcWork;
    width = std::min<int>(width, work.right - work.left);
    height = std::min<int>(height, work.bottom - work.top);
    if (config.centred) {
      x = work.left + ((work.right - work.left) - width) / 2;
      y = work.top + ((work.bottom - work.top) - height) / 2;
    }
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (x == CW_USEDEFAULT) flags |= SWP_NOMOVE;
  ::SetWindowPos(hwnd, nullptr, x, y, width, height, flags);
}

void WebView2Host::on_environment(std::expected<ComRef<wv2::Environment>, std::string> created) {
  if (!created) return fail(created.error());
  environment_ = std::move(*created);
  HWND hwnd = hwnd_.load();
  if (!hwnd) return fail("the window went away while it was starting");
  auto handler = wv2::callback<wv2::ControllerCompletedHandler>(
      while_alive([this](HRESULT result, wv2::Controller* controller) { return on_controller(result, controller); }));
  HRESULT hr = environment_->CreateCoreWebView2Controller(hwnd, handler.get());
  if (FAILED(hr)) fail("the web view could not be created: " + hresult_text(hr));
}

HRESULT WebView2Host::on_controller(HRESULT result, wv2::Controller* created) {
  if (FAILED(result) || !created) {
    fail("the web view could not be created: " + hresult_text(FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  controller_ = created;
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    fail("the web view has no page");
    return S_OK;
  }
  // Until the page paints, the web view shows its own background (white by
  // default) over the window's: make it the page's colour before the first
  // navigation.  A runtime without this interface got the same colour
  // through the browser process's environment (main).
  if (auto with_colour = wv2::query<wv2::Controller2>(controller_.get())) {
    const Rgba& c = config_.background;
    with_colour->put_DefaultBackgroundColor(wv2::Color{c.alpha, c.red, c.green, c.blue});
  }
  resize_to_window();
  controller_->put_IsVisible(TRUE);

  ComRef<wv2::Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    // The page talks to native code through its bridge only.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
  }
  if (auto attached = attach_events(); !attached) {
    fail(attached.error());
    return S_OK;
  }

  // The bridge must be in every document before the page's own scripts, so
  // the first navigation waits until the runtime has taken all of them.
  auto scripts = session_->document_start_scripts();
  scripts_pending_ = scripts.size();
  for (const auto& script : scripts) {
    auto done = wv2::callback<wv2::AddScriptCompletedHandler>(while_alive([this](HRESULT hr, LPCWSTR) {
      if (FAILED(hr)) {
        fail("the page's bridge could not be installed: " + hresult_text(hr));
      } else if (--scripts_pending_ == 0) {
        on_scripts_added();
      }
      return S_OK;
    }));
    HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), done.get());
    if (FAILED(hr)) {
      fail("the page's bridge could not be installed: " + hresult_text(hr));
      return S_OK;
    }
  }
  if (scripts.empty()) on_scripts_added();
  return S_OK;
}

void WebView2Host::on_scripts_added() {
  if (stage_ != Stage::starting) return;
  HRESULT hr = webview_->Navigate(widen(session_->start_url()).c_str());
  if (FAILED(hr)) return fail("the page could not be opened: " + hresult_text(hr));
  controller_->MoveFocus(wv2::MoveFocusReason::programmatic);
  stage_ = Stage::running;
}

std::expected<void, std::string> WebView2Host::attach_events() {
  EventRegistrationToken token{};
  auto check = [](HRESULT hr, const char* what) -> std::expected<void, std::string> {
    if (FAILED(hr)) return std::unexpected(std::string("cannot watch the page's ") + what + ": " + hresult_text(hr));
    return {};
  };

  // Only the page's own origin is ever shown.
  auto navigation = wv2::callback<wv2::NavigationStartingHandler>(
      [this](wv2::WebView*, wv2::NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        std::string target = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
        if (!session_->allows_navigation(target)) args->put_Cancel(TRUE);
        return S_OK;
      });
  if (auto ok = check(webview_->add_NavigationStarting(navigation.get(), &token), "navigations"); !ok) return ok;

  auto content = wv2::callback<wv2::ContentLoadingHandler>([this](wv2::WebView*, IUnknown*) -> HRESULT {
    session_->document_started();
    return S_OK;
  });
  if (auto ok = check(webview_->add_ContentLoading(content.get(), &token), "documents"); !ok) return ok;

  auto failed = wv2::callback<wv2::ProcessFailedHandler>([this](wv2::WebView*, IUnknown*) -> HRESULT {
    session_->page_gone();
    return S_OK;
  });
  if (auto ok = check(webview_->add_ProcessFailed(failed.get(), &token), "process"); !ok) return ok;

  // No second window, whatever the page asks.
  auto new_window = wv2::callback<wv2::NewWindowRequestedHandler>(
      [](wv2::WebView*, wv2::NewWindowRequestedEventArgs* args) -> HRESULT { return args->put_Handled(TRUE); });
  if (auto ok = check(webview_->add_NewWindowRequested(new_window.get(), &token), "new windows"); !ok) return ok;

  auto message = wv2::callback<wv2::WebMessageReceivedHandler>(
      [this](wv2::WebView*, wv2::WebMessageReceivedEventArgs* args) { return on_message(args); });
  if (auto ok = check(webview_->add_WebMessageReceived(message.get(), &token), "messages"); !ok) return ok;

  auto resource = wv2::callback<wv2::WebResourceRequestedHandler>(
      [this](wv2::WebView*, wv2::WebResourceRequestedEventArgs* args) { return serve(args); });
  if (auto ok = check(webview_->add_WebResourceRequested(resource.get(), &token), "requests"); !ok) return ok;
  const std::wstring filter = widen(kWebView2Site.origin) + L"/*";
  return check(webview_->AddWebResourceRequestedFilter(filter.c_str(), wv2::ResourceContext::all), "requests");
}

HRESULT WebView2Host::serve(wv2::WebResourceRequestedEventArgs* args) {
  ComRef<wv2::WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  const PageResponse page = session_->serve(take_string(uri));
  auto stream = ComRef<IStream>::adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()), static_cast<UINT>(page.body.size())));
  if (!stream) return E_OUTOFMEMORY;
  ComRef<wv2::WebResourceResponse> response;
  HRESULT hr = environment_->CreateWebResourceResponse(stream.get(), page.status,
                                                       widen(reason_phrase(page.status)).c_str(),
                                                       widen(response_header_lines(page)).c_str(), response.put());
  if (FAILED(hr)) return hr;
  return args->put_Response(response.get());
}

HRESULT WebView2Host::on_message(wv2::WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  std::string from = take_string(source);
  // The bridge posts text; anything else is not one of its messages.
  LPWSTR text = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&text))) {
    if (text) ::CoTaskMemFree(text);
    return S_OK;
  }
  session_->message_received(from, take_string(text));
  return S_OK;
}

void WebView2Host::resize_to_window() {
  HWND hwnd = hwnd_.load();
  if (!controller_ || !hwnd) return;
  RECT client{};
  ::GetClientRect(hwnd, &client);
  controller_->put_Bounds(client);
}

void WebView2Host::flush() {
  if (!webview_ || !session_) return;
  auto batch = session_->take_batch();
  if (!batch) return;
  auto ran = wv2::callback<wv2::ExecuteScriptCompletedHandler>(
      while_alive([this, messages = std::move(batch->messages)](HRESULT, LPCWSTR) {
        session_->batch_ran(messages);
        return S_OK;
      }));
  webview_->ExecuteScript(widen(batch->script).c_str(), ran.get());
}

void WebView2Host::release_web_view() {
  webview_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

LRESULT CALLBACK WebView2Host::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<WebView2Host*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_.store(hwnd);
  }
  auto* self = reinterpret_cast<WebView2Host*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT WebView2Host::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_.load();
  switch (message) {
    case kFlushMessage:
      flush();
      return 0;
    case kDestroyMessage:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_SIZE:
      resize_to_window();
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(wv2::MoveFocusReason::programmatic);
      return 0;
    case WM_GETMINMAXINFO: {
      const unsigned scale = dpi();
      RECT outer = outer_for_client(scaled_to_dpi(config_.min_width, scale), scaled_to_dpi(config_.min_height, scale),
                                    scale);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = outer.right - outer.left;
      info->ptMinTrackSize.y = outer.bottom - outer.top;
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      // The page decides when it has a close handler; else the window goes,
      // from the message loop like every other ending of the window.
      if (session_ && session_->close_requested()) return 0;
      destroy_window();
      return 0;
    case WM_DESTROY: {
      hwnd_.store(nullptr);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      release_web_view();
      if (auto destroyed = std::exchange(on_destroyed_, nullptr)) destroyed();
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<WebviewHost> make_webview2_host(Env env) { return std::make_unique<WebView2Host>(std::move(env)); }

WebviewHost& webview_host() {
  static WebviewHost* host = make_webview2_host(process_env()).release();  // lives until the process ends
  return *host;
}

void prepare_process_for_web_view() {
  const Rgba c = WindowConfig{}.background;
  os::set_variable_before_threads(kBackgroundColourVariable, background_colour_value(c.alpha, c.red, c.green, c.blue));
}

std::optional<std::string> runtime_version() { return webview2_runtime_version(process_env()); }

void show_error_box(std::string_view text, std::string_view caption) { os::show_error_message_box(text, caption); }

}  // namespace kinst::shell
