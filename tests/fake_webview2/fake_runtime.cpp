// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, built
// from the project's own declarations.  It exports the runtime's entry point
// and implements the environment, controller, web view, settings, requests
// and event arguments as recorders: every call the host makes lands in a
// JSON journal, completions answer later through this thread's message
// queue, and test hooks (fake_control.h) raise the page's events.  No page is
// ever rendered.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_webview2/fake_control.h"
#include "platform/wide_text.h"
#include "shell/webview2_com.h"

namespace kinst::fake_wv2 {
namespace {

using Json = nlohmann::ordered_json;
using wv2::ComRef;

// The journal that record appends to and fake_wv2_reset replaces; the test hooks, the vtable
// entries and the completions all write to it.
Json g_journal = Json::array();
// The last text fake_wv2_journal built; it is kept here so that the pointer handed to the test
// stays valid until the next call.
std::string g_journal_text;
// Failures armed by fake_wv2_fail_next, keyed by step name; take_failure removes each one as it is
// used.
std::map<std::string, HRESULT> g_failures;
// Raised and lowered by Counted, so it counts every Fake* object whose constructor has run and
// whose destructor has not.
long g_live = 0;

// A null pointer gives an empty string, so a journal field never has to hold null; narrow comes
// from platform/wide_text.h.
std::string utf8(const wchar_t* text) { return text ? narrow(text) : std::string(); }

// A variable of this process's environment; empty when unset.
std::wstring variable(const wchar_t* name) {
  // 32768 characters holds the largest value an environment variable can have. An unset variable
  // returns 0, and a value that does not fit returns a size at least as large as the buffer; both
  // give an empty string.
  wchar_t buffer[32768];
  DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

// Reads the variable as the host left it when it created the environment. Unset, or 64 characters
// and longer, gives JSON null instead of text.
Json background_variable() {
  wchar_t buffer[64];
  DWORD n = ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", buffer, 64);
  return n > 0 && n < 64 ? Json(narrow(std::wstring_view(buffer, n))) : Json(nullptr);
}

// In a program the test starts, the journal goes to the file named by
// KINST_FAKE_WV2_JOURNAL after every record: the program may end at any
// moment without running any exit handler.
void save_journal() {
  // Read once, at the first record, and kept for the rest of the process; with no file named, the
  // journal stays in memory only.
  static const std::wstring file = variable(L"KINST_FAKE_WV2_JOURNAL");
  if (file.empty()) return;
  // dump(-1) writes compact JSON. The replace handler swaps invalid UTF-8 from the host for a
  // replacement character instead of throwing, so a bad string cannot stop the file being written.
  const std::string text = g_journal.dump(-1, ' ', false, Json::error_handler_t::replace);
  // CREATE_ALWAYS truncates, so the file always holds the whole journal as a single array and
  // never an appended fragment; the share flags let a test read the file while it is being
  // written.
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failing to open the file is silent; the journal in memory is still complete.
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(handle);
}

// Every entry passes here, so the file is rewritten in full after each one and the cost grows with
// the length of the journal.
void record(Json entry) {
  g_journal.push_back(std::move(entry));
  save_journal();
}

// Messages the page posts once its first document has loaded, in a program
// the test starts: KINST_FAKE_WV2_ON_LOAD holds a JSON array of texts.
std::vector<std::wstring> take_on_load_messages() {
  // The list is handed out once per process, so only the first document that finishes loading
  // posts the messages, even if the host navigates again.
  static bool taken = false;
  if (taken) return {};
  taken = true;
  const std::wstring text = variable(L"KINST_FAKE_WV2_ON_LOAD");
  std::vector<std::wstring> out;
  if (text.empty()) return out;
  // With exceptions off, bad JSON parses to a discarded value that is not an array, so it posts
  // nothing. Items that are not strings are skipped: ["a",1,"b"] posts "a" and then "b".
  Json list = Json::parse(narrow(text), nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    if (item.is_string()) out.push_back(widen(item.get<std::string>()));
  }
  return out;
}

// An armed failure applies once, because it is erased as it is taken; the following call of the
// same step succeeds unless the test arms it again.
std::optional<HRESULT> take_failure(const std::string& step) {
  auto it = g_failures.find(step);
  if (it == g_failures.end()) return std::nullopt;
  HRESULT hr = it->second;
  g_failures.erase(it);
  return hr;
}

// Names the three results the fake itself produces; any other result is written as eight hex
// digits, for example HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE) as "0x80070578".
std::string hresult_name(HRESULT hr) {
  if (hr == S_OK) return "S_OK";
  if (hr == E_NOINTERFACE) return "E_NOINTERFACE";
  if (hr == E_ABORT) return "E_ABORT";
  // 16 characters is room for "0x", eight digits and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

// Copies value out through out, as the interface's string getters do. A null out gives E_POINTER,
// and a null from co_task_string is reported as E_OUTOFMEMORY.
HRESULT give(std::wstring_view value, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = wv2::co_task_string(value);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Gives the caller its own reference to a held object. A null object is not an error: the result
// is S_OK with *out null.
template <class Iface>
HRESULT hand_out(const ComRef<Iface>& object, Iface** out) {
  if (!out) return E_POINTER;
  *out = object.get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

// Counts the fake's objects, so a test can see that the host let go of all.
struct Counted {
  // Each Fake* class derives from Counted, so g_live follows their construction and destruction;
  // copying is deleted so that no copy can change the count.
  Counted() { ++g_live; }
  ~Counted() { --g_live; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

// Work queued for the thread that created the environment; it runs when that
// thread dispatches messages.
class Mailbox {
 public:
  // Creates a message-only window on the calling thread, which makes that thread the one where all
  // posted work runs. The entry point calls this, so the thread that asks for the first
  // environment owns the mailbox; later calls do nothing.
  static void open() {
    if (window_) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Mailbox::proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KinstFakeWebView2Mailbox";
    ::RegisterClassW(&wc);
    window_ = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  // Any thread may post here (read_in_background does). Work posted before open is dropped and
  // recorded as an error, so a hook fired before the host created an environment shows up in the
  // journal.
  static void post(std::function<void()> work) {
    if (!window_) {
      record({{"error", "event raised before any environment exists"}});
      return;
    }
    // The job goes on the heap and its pointer travels in LPARAM; proc takes ownership of it, and
    // if posting fails it is freed here instead.
    auto* job = new std::function<void()>(std::move(work));
    if (!::PostMessageW(window_, WM_APP, 0, reinterpret_cast<LPARAM>(job))) delete job;
  }

 private:
  // unique_ptr frees the job even when it throws, and an std::exception from the job becomes an
  // error record instead of leaving the window procedure. Messages other than WM_APP get default
  // processing.
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_APP) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lparam));
    try {
      (*job)();
    } catch (const std::exception& ex) {
      record({{"error", ex.what()}});
    }
    return 0;
  }
  // A single window per process, shared by every environment.
  static inline HWND window_ = nullptr;
};

// Registered handlers of one event, called in the order they were added.
template <class H>
class Handlers {
 public:
  // The counter is static in each Handlers<H>, so tokens for one handler type start at 1 and are
  // never reused, even across web views. A null handler or token gives E_POINTER and registers
  // nothing.
  HRESULT add(H* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = ++next_token_;
    list_.emplace_back(token->value, ComRef<H>(handler));
    return S_OK;
  }
  // Erases every entry with that token. An unknown token is not an error: the result is S_OK
  // either way.
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // Walks the live list, as the runtime does: no copy is taken, so a handler
  // that removes itself or another, or closes the controller underneath,
  // changes what the rest of the walk reaches.  Only the handler running is
  // held meanwhile.
  template <class Fn>
  void each(Fn invoke) {
    // The size is read again on each step. Handlers added during the walk are therefore reached.
    // If the handler at 0 of three removes itself, the old 1 moves to index 0 and the walk goes on
    // at index 1, which reaches the old 2 and skips the old 1.
    for (std::size_t i = 0; i < list_.size(); ++i) {
      ComRef<H> running = list_[i].second;
      invoke(running.get());
    }
  }
  // Called by FakeWebView::close; it drops every registration of the event at once.
  void clear() { list_.clear(); }

 private:
  static inline std::int64_t next_token_ = 0;
  // Pairs of token and handler, in the order they were registered.
  std::vector<std::pair<std::int64_t, ComRef<H>>> list_;
};

// `*` matches any run of characters, `?` exactly one: the runtime's filter
// globs, matched over the whole address.
bool glob_matches(std::wstring_view glob, std::wstring_view text) {
  // Greedy matching with a single backtrack point. star is the last '*' seen and resume is the
  // text position it stands for; on a mismatch the star takes one more character and matching
  // restarts just after it. Characters compare exactly, so matching is case-sensitive. For "*.js"
  // against "a.js", '.' fails against 'a', the star takes "a", and ".js" then matches.
  std::size_t g = 0, t = 0, star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    if (g < glob.size() && (glob[g] == L'?' || glob[g] == text[t])) {
      ++g;
      ++t;
    } else if (g < glob.size() && glob[g] == L'*') {
      star = g++;
      resume = t;
    } else if (star != std::wstring_view::npos) {
      g = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == L'*') ++g;
  return g == glob.size();
}

// The journal form of a rectangle, used both for the bounds the host sets and for the parent's
// client area.
Json as_json(const RECT& r) { return Json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}}; }

// ---------------------------------------------------------------- settings

constexpr const char* kSettingNames[] = {"IsScriptEnabled",       "IsWebMessageEnabled",
                                         "AreDefaultScriptDialogsEnabled", "IsStatusBarEnabled",
                                         "AreDevToolsEnabled",    "AreDefaultContextMenusEnabled",
                                         "AreHostObjectsAllowed", "IsZoomControlEnabled",
                                         "IsBuiltInErrorPageEnabled"};

class FakeSettings final : public wv2::ComObject<FakeSettings, wv2::Settings>, Counted {
 public:
  FakeSettings() : ComObject(&kTable) {}

 private:
  // One instantiation per index fills each slot of the table, so no switch on the setting's name
  // is needed.
  template <int I>
  static HRESULT STDMETHODCALLTYPE read(wv2::Settings* self, BOOL* value) {
    if (!value) return E_POINTER;
    *value = of(self).values_[I];
    return S_OK;
  }
  template <int I>
  static HRESULT STDMETHODCALLTYPE write(wv2::Settings* self, BOOL value) {
    of(self).values_[I] = value;
    // value != FALSE turns any nonzero BOOL into true, so a host passing 1 or -1 records the same
    // entry.
    record({{"call", std::string("Settings.put_") + kSettingNames[I]}, {"value", value != FALSE}});
    return S_OK;
  }
  static const wv2::SettingsVtbl kTable;
  // All nine settings start TRUE until the host writes them.
  BOOL values_[9] = {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
};

// The get and put slots alternate in index order. If two pairs were swapped, writes would be
// recorded under another setting's name.
const wv2::SettingsVtbl FakeSettings::kTable{
    FakeSettings::unknown_slots(), &read<0>, &write<0>, &read<1>, &write<1>, &read<2>, &write<2>, &read<3>,
    &write<3>, &read<4>, &write<4>, &read<5>, &write<5>, &read<6>, &write<6>, &read<7>, &write<7>, &read<8>,
    &write<8>};

// ------------------------------------------------------- event arguments

class FakeWebMessageArgs final : public wv2::ComObject<FakeWebMessageArgs, wv2::WebMessageReceivedEventArgs>,
                                 Counted {
 public:
  // An empty text means the page posted something that was not a string.
  FakeWebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
      : ComObject(&kTable), source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}

 private:
  static const wv2::WebMessageReceivedEventArgsVtbl kTable;
  std::wstring source_;
  std::wstring json_;
  std::optional<std::wstring> text_;
};

// The slots are, in order, the source, the JSON form and the string form of the message.
const wv2::WebMessageReceivedEventArgsVtbl FakeWebMessageArgs::kTable{
    FakeWebMessageArgs::unknown_slots(),
    [](wv2::WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT { return give(of(self).source_, out); },
    [](wv2::WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT { return give(of(self).json_, out); },
    [](wv2::WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
      // *out is cleared before any failure, so the caller never reads a stale pointer; without
      // text the result is E_INVALIDARG.
      if (!out) return E_POINTER;
      *out = nullptr;
      if (!of(self).text_) return E_INVALIDARG;
      return give(*of(self).text_, out);
    },
};

// Holds the address and method the fake was asked to request, for the host to read inside its
// handler.
class FakeRequest final : public wv2::ComObject<FakeRequest, wv2::WebResourceRequest>, Counted {
 public:
  // Built by request_resource only when a filter matched.
  FakeRequest(std::wstring uri, std::wstring method)
      : ComObject(&kTable), uri_(std::move(uri)), method_(std::move(method)) {}

 private:
  static const wv2::WebResourceRequestVtbl kTable;
  std::wstring uri_;
  std::wstring method_;
};

// Designated initializers follow the table's order; any slot not named stays null.
const wv2::WebResourceRequestVtbl FakeRequest::kTable{
    .unknown = FakeRequest::unknown_slots(),
    .get_Uri = [](wv2::WebResourceRequest* self, LPWSTR* out) -> HRESULT { return give(of(self).uri_, out); },
    .get_Method = [](wv2::WebResourceRequest* self, LPWSTR* out) -> HRESULT { return give(of(self).method_, out); },
};

// Made by the environment; read back when the host has answered a request.
class FakeResponse final : public wv2::ComObject<FakeResponse, wv2::WebResourceResponse>, Counted {
 public:
  // The stream is kept so that read_in_background can read it after the handlers have returned.
  FakeResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
      : ComObject(&kTable), content_(content), status_(status), reason_(std::move(reason)),
        headers_(std::move(headers)) {}

  // Recognises the fake's own responses by their vtable pointer, so a response made elsewhere is
  // never cast to FakeResponse; null gives false.
  static bool is_ours(wv2::WebResourceResponse* response) { return response && response->vtbl == &kTable; }

  // Everything but the content, which is read later.
  Json describe() const {
    // body starts empty; request_resource fills it in from the background read before the entry is
    // recorded.
    return Json{{"status", status_},
                {"reason", narrow(reason_)},
                {"headers", narrow(headers_)},
                {"hasContent", static_cast<bool>(content_)},
                {"body", ""}};
  }
  const ComRef<IStream>& content() const { return content_; }

 private:
  static const wv2::WebResourceResponseVtbl kTable;
  ComRef<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

// Only the IUnknown slots are filled; the fake reads its responses through describe and content
// instead of through their interface.
const wv2::WebResourceResponseVtbl FakeResponse::kTable{.unknown = FakeResponse::unknown_slots()};

class FakeResourceArgs final : public wv2::ComObject<FakeResourceArgs, wv2::WebResourceRequestedEventArgs>,
                               Counted {
 public:
  // context is the kind of resource the request is for; get_ResourceContext hands it back
  // unchanged.
  FakeResourceArgs(ComRef<wv2::WebResourceRequest> request, wv2::ResourceContext context)
      : ComObject(&kTable), request_(std::move(request)), context_(context) {}

  // JSON null when no handler set a response, a marker text when the response came from outside
  // this environment, otherwise the response's description.
  Json response() const {
    if (!response_) return nullptr;
    if (!FakeResponse::is_ours(response_.get())) return "not made by this environment";
    return FakeResponse::of(response_.get()).describe();
  }
  // Null in the same two cases, and also when the response carries no stream.
  ComRef<IStream> content() const {
    if (!response_ || !FakeResponse::is_ours(response_.get())) return nullptr;
    return FakeResponse::of(response_.get()).content();
  }

 private:
  static const wv2::WebResourceRequestedEventArgsVtbl kTable;
  ComRef<wv2::WebResourceRequest> request_;
  ComRef<wv2::WebResourceResponse> response_;
  wv2::ResourceContext context_;
};

const wv2::WebResourceRequestedEventArgsVtbl FakeResourceArgs::kTable{
    .unknown = FakeResourceArgs::unknown_slots(),
    .get_Request = [](wv2::WebResourceRequestedEventArgs* self, wv2::WebResourceRequest** out) -> HRESULT {
      // Each get hands out a new reference, so the host must release what it reads.
      return hand_out(of(self).request_, out);
    },
    .get_Response = [](wv2::WebResourceRequestedEventArgs* self, wv2::WebResourceResponse** out) -> HRESULT {
      return hand_out(of(self).response_, out);
    },
    .put_Response = [](wv2::WebResourceRequestedEventArgs* self, wv2::WebResourceResponse* response) -> HRESULT {
      // Replaces any earlier response: the last handler to set one wins, and null clears it.
      of(self).response_ = response;
      return S_OK;
    },
    .get_deferral = nullptr,
    .get_ResourceContext = [](wv2::WebResourceRequestedEventArgs* self, wv2::ResourceContext* out) -> HRESULT {
      // The context is the one given at construction: document for navigations, and the hook's
      // value for other requests.
      if (!out) return E_POINTER;
      *out = of(self).context_;
      return S_OK;
    },
};

// Read back by navigate after every handler has run.
class FakeNavigationArgs final : public wv2::ComObject<FakeNavigationArgs, wv2::NavigationStartingEventArgs>,
                                 Counted {
 public:
  // uri is what get_Uri returns; it is taken whole from navigate.
  explicit FakeNavigationArgs(std::wstring uri) : ComObject(&kTable), uri_(std::move(uri)) {}
  // Nonzero counts as cancelled, whatever BOOL value the host stored.
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  static const wv2::NavigationStartingEventArgsVtbl kTable;
  std::wstring uri_;
  BOOL cancel_ = FALSE;
};

// The slots between the address and the cancel flag stay null.
const wv2::NavigationStartingEventArgsVtbl FakeNavigationArgs::kTable{
    .unknown = FakeNavigationArgs::unknown_slots(),
    .get_Uri = [](wv2::NavigationStartingEventArgs* self, LPWSTR* out) -> HRESULT { return give(of(self).uri_, out); },
    .is_user_initiated_is_redirected_request_headers = {},
    .get_Cancel = [](wv2::NavigationStartingEventArgs* self, BOOL* out) -> HRESULT {
      if (!out) return E_POINTER;
      *out = of(self).cancel_;
      return S_OK;
    },
    .put_Cancel = [](wv2::NavigationStartingEventArgs* self, BOOL cancel) -> HRESULT {
      of(self).cancel_ = cancel;
      return S_OK;
    },
};

// Read back by request_new_window after every handler has run.
class FakeNewWindowArgs final : public wv2::ComObject<FakeNewWindowArgs, wv2::NewWindowRequestedEventArgs>,
                                Counted {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : ComObject(&kTable), uri_(std::move(uri)) {}
  // Nonzero counts as handled, whatever BOOL value the host stored.
  bool handled() const { return handled_ != FALSE; }

 private:
  static const wv2::NewWindowRequestedEventArgsVtbl kTable;
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

// Only the address and the handled flag are filled in.
const wv2::NewWindowRequestedEventArgsVtbl FakeNewWindowArgs::kTable{
    .unknown = FakeNewWindowArgs::unknown_slots(),
    .get_Uri = [](wv2::NewWindowRequestedEventArgs* self, LPWSTR* out) -> HRESULT { return give(of(self).uri_, out); },
    .new_window = {},
    .put_Handled = [](wv2::NewWindowRequestedEventArgs* self, BOOL handled) -> HRESULT {
      of(self).handled_ = handled;
      return S_OK;
    },
    .get_Handled = [](wv2::NewWindowRequestedEventArgs* self, BOOL* out) -> HRESULT {
      if (!out) return E_POINTER;
      *out = of(self).handled_;
      return S_OK;
    },
};

// ---------------------------------------------------------------- web view

// The event running now, if any.  The runtime must not be re-entered from
// its own handlers: a Close, or the parent window destroyed, while one runs
// is an error of the host, recorded so that the test fails.
const char* g_running_event = nullptr;

// For the scope's lifetime it marks an event as running, so that Controller.Close can tell it was
// called from inside one; on exit it checks whether the parent window died during the event.
// Nested scopes restore the outer event's name in turn.
class EventScope {
 public:
  // IsWindow is sampled on entry. Only a parent that existed then and is gone on exit counts, so a
  // null parent (as after Close) never records an error.
  EventScope(const char* name, HWND parent)
      : outer_(std::exchange(g_running_event, name)), parent_(parent), had_parent_(::IsWindow(parent) != FALSE) {}
  ~EventScope() {
    // g_running_event still names this scope here, because the outer name is restored only on the
    // next line.
    if (had_parent_ && !::IsWindow(parent_)) {
      record({{"error", std::string("the parent window was destroyed inside ") + g_running_event}});
    }
    g_running_event = outer_;
  }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  const char* outer_;
  HWND parent_;
  bool had_parent_;
};

// Reads a response's content as the runtime does: later, on a thread of its
// own (the content must be readable from any thread), and hands the text
// back to the thread that raised the request.
void read_in_background(ComRef<IStream> content, std::function<void(std::string)> done) {
  // The detached thread owns both the stream and the callback. It reads in 4096-byte chunks until
  // Read fails or returns nothing, then posts the callback so that done runs on the mailbox's
  // thread.
  std::thread([content = std::move(content), done = std::move(done)]() mutable {
    std::string body;
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    // The reading thread releases its reference to the stream before posting, so the stream is not
    // held until the callback has run.
    content.reset();
    Mailbox::post([body = std::move(body), done = std::move(done)] { done(body); });
  }).detach();
}

class FakeWebView;
// The web view constructed most recently. A new one replaces it, and it is cleared when that same
// view is closed or destroyed.
FakeWebView* g_webview = nullptr;  // the one the hooks reach

class FakeWebView final : public wv2::ComObject<FakeWebView, wv2::WebView>, Counted {
 public:
  // Each web view starts with its own settings object, and construction makes it the one the hooks
  // reach.
  explicit FakeWebView(HWND parent)
      : ComObject(&kTable), parent_(parent), settings_(wv2::make_com<FakeSettings>()) {
    g_webview = this;
  }
  // Clears the hook target only when it is this view, so destroying an older view leaves a newer
  // one reachable.
  ~FakeWebView() {
    if (g_webview == this) g_webview = nullptr;
  }

  // Closing tears the web view down, as the runtime does: every handler,
  // filter and setting is let go of, and the hooks reach it no more.
  void close() {
    // Clearing the handlers drops the view's hold on the host's handler objects, and clearing the
    // filters means no later request can match.
    closed_ = true;
    if (g_webview == this) g_webview = nullptr;
    navigation_starting_.clear();
    content_loading_.clear();
    process_failed_.clear();
    web_message_received_.clear();
    new_window_requested_.clear();
    web_resource_requested_.clear();
    filters_.clear();
    settings_.reset();
  }

  // A top-level navigation: asked first, then loaded through the resource
  // filters like any request.
  void navigate(const std::wstring& uri) {
    // A NavigationStarting handler may close the controller, which drops the controller's
    // reference to this view; keep holds the view until navigate returns.
    ComRef<wv2::WebView> keep(get());
    ComRef<wv2::NavigationStartingEventArgs> args = wv2::make_com<FakeNavigationArgs>(uri);
    {
      EventScope scope("NavigationStarting", parent_);
      navigation_starting_.each([&](auto* handler) { handler->Invoke(get(), args.get()); });
    }
    // Read after the scope has ended, so every handler's put_Cancel counts and the last one wins.
    bool cancelled = FakeNavigationArgs::of(args.get()).cancelled();
    // Recorded after the handlers, so any calls they made appear in the journal before this entry.
    record({{"event", "NavigationStarting"}, {"uri", narrow(uri)}, {"cancel", cancelled}});
    // A cancelled or closed navigation stops before source_ changes, so get_Source still gives the
    // previous address.
    if (cancelled || closed_) return;
    source_ = uri;
    {
      EventScope scope("ContentLoading", parent_);
      content_loading_.each([&](auto* handler) { handler->Invoke(get(), nullptr); });
    }
    // Recorded after the ContentLoading handlers have run, so their calls come first in the
    // journal.
    record({{"event", "ContentLoading"}, {"uri", narrow(uri)}});
    // A ContentLoading handler that closed the controller ends the load before any document
    // request is made.
    if (closed_) return;
    // The page posts what it was told to once its document has arrived.
    request_resource(uri, L"GET", wv2::ResourceContext::document, [keep, source = uri] {
      // take_on_load_messages gives its texts only once per process, so later navigations post
      // nothing here.
      for (auto& text : take_on_load_messages()) {
        // Each text gets its own job, so the host's own queued work can run between two messages;
        // a view closed in the meantime skips the rest.
        Mailbox::post([keep, source, text] {
          // Dumping the text as JSON gives its quoted form: go becomes "go" with quotes as the
          // JSON, while the bare text is also passed on as the string form.
          if (!of(keep.get()).closed()) of(keep.get()).post_web_message(source, widen(Json(narrow(text)).dump()), text);
        });
      }
    });
  }

  // `loaded` runs once the response has been read (at once when nothing
  // answered it).
  void request_resource(const std::wstring& uri, const std::wstring& method, wv2::ResourceContext context,
                        std::function<void()> loaded = {}) {
    // A filter counts when it matches the address and either names this context or names all. The
    // loop does not stop at the first match, but duplicate filters still raise the event only
    // once.
    bool matched = false;
    for (const auto& [glob, filter_context] : filters_) {
      if (glob_matches(glob, uri) && (filter_context == wv2::ResourceContext::all || filter_context == context)) {
        matched = true;
      }
    }
    // The entry is built now but recorded only once the response is known, so calls made by the
    // handlers come before it in the journal.
    Json entry{{"event", "WebResourceRequested"}, {"uri", narrow(uri)}, {"method", narrow(method)}, {"matched", matched}};
    ComRef<IStream> content;
    if (matched) {
      ComRef<wv2::WebResourceRequestedEventArgs> args =
          wv2::make_com<FakeResourceArgs>(wv2::make_com<FakeRequest>(uri, method), context);
      {
        EventScope scope("WebResourceRequested", parent_);
        web_resource_requested_.each([&](auto* handler) { handler->Invoke(get(), args.get()); });
      }
      // The response is taken right after the handlers have run; a put_Response made later on kept
      // arguments does not count.
      entry["response"] = FakeResourceArgs::of(args.get()).response();
      content = FakeResourceArgs::of(args.get()).content();
    }
    // With no match, no response or no stream, the entry is recorded and loaded runs at once,
    // still inside the caller, for example navigate.
    if (!content) {
      record(std::move(entry));
      if (loaded) loaded();
      return;
    }
    // Otherwise both the record and loaded wait for the background read and a later dispatch. The
    // lambda's captures are const, so the entry is copied before the body is added.
    read_in_background(std::move(content), [entry = std::move(entry), loaded = std::move(loaded)](std::string body) {
      Json done = entry;
      done["response"]["body"] = std::move(body);
      record(std::move(done));
      if (loaded) loaded();
    });
  }

  // text without a value gives arguments whose string getter fails, as for a message that was not
  // a string.
  void post_web_message(const std::wstring& source, const std::wstring& json, std::optional<std::wstring> text) {
    // Recorded first: a message may end the host's process before its
    // handler returns.
    record({{"event", "WebMessageReceived"}, {"source", narrow(source)}, {"json", narrow(json)}});
    // Held in case a handler closes the controller, which drops the controller's reference to this
    // view.
    ComRef<wv2::WebView> keep(get());
    ComRef<wv2::WebMessageReceivedEventArgs> args = wv2::make_com<FakeWebMessageArgs>(source, json, std::move(text));
    // The scope lasts to the end of the method, so it covers every handler.
    EventScope scope("WebMessageReceived", parent_);
    web_message_received_.each([&](auto* handler) { handler->Invoke(get(), args.get()); });
  }

  // handled is read and recorded after the handlers, so their calls come first in the journal.
  void request_new_window(const std::wstring& uri) {
    ComRef<wv2::WebView> keep(get());
    ComRef<wv2::NewWindowRequestedEventArgs> args = wv2::make_com<FakeNewWindowArgs>(uri);
    {
      EventScope scope("NewWindowRequested", parent_);
      new_window_requested_.each([&](auto* handler) { handler->Invoke(get(), args.get()); });
    }
    // The handled value recorded is whatever the last handler set.
    record({{"event", "NewWindowRequested"}, {"uri", narrow(uri)},
            {"handled", FakeNewWindowArgs::of(args.get()).handled()}});
  }

  // Handlers get null arguments. Nothing is torn down, so the view keeps working after the event.
  void fail_process() {
    ComRef<wv2::WebView> keep(get());
    {
      EventScope scope("ProcessFailed", parent_);
      process_failed_.each([&](auto* handler) { handler->Invoke(get(), nullptr); });
    }
    record({{"event", "ProcessFailed"}});
  }

  bool closed() const { return closed_; }

 private:
  // Every call refused after close leaves a record naming the call and returns ERROR_INVALID_STATE
  // as an HRESULT.
  HRESULT refused(const char* call) {
    record({{"call", call}, {"refused", "closed"}});
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }

  static const wv2::WebViewVtbl kTable;
  HWND parent_;
  ComRef<wv2::Settings> settings_;
  std::wstring source_;
  // Globs with their contexts, in the order added. Duplicates are allowed, and a remove takes the
  // first pair equal to it.
  std::vector<std::pair<std::wstring, wv2::ResourceContext>> filters_;
  Handlers<wv2::NavigationStartingHandler> navigation_starting_;
  Handlers<wv2::ContentLoadingHandler> content_loading_;
  Handlers<wv2::ProcessFailedHandler> process_failed_;
  Handlers<wv2::WebMessageReceivedHandler> web_message_received_;
  Handlers<wv2::NewWindowRequestedHandler> new_window_requested_;
  Handlers<wv2::WebResourceRequestedHandler> web_resource_requested_;
  // Counter for script ids, so the first script added gets "1".
  int scripts_ = 0;
  bool closed_ = false;
};

// The add/remove pair of one event, recorded by name.
template <class H, Handlers<H> FakeWebView::*Member>
struct EventSlots {
  // One instantiation per event: the member pointer picks which Handlers list add and remove work
  // on, and both are plain functions that fit the table's slots.
  static HRESULT STDMETHODCALLTYPE add(wv2::WebView* self, H* handler, EventRegistrationToken* token);
  static HRESULT STDMETHODCALLTYPE remove(wv2::WebView* self, EventRegistrationToken token);
};

// Slot groups the fake does not serve, such as page_events, are left null.
const wv2::WebViewVtbl FakeWebView::kTable{
    .unknown = FakeWebView::unknown_slots(),
    .get_Settings = [](wv2::WebView* self, wv2::Settings** out) -> HRESULT {
      // get_Settings refuses after close, but get_Source does not: it keeps answering the last
      // address that loaded.
      if (of(self).closed_) return of(self).refused("get_Settings");
      return hand_out(of(self).settings_, out);
    },
    .get_Source = [](wv2::WebView* self, LPWSTR* out) -> HRESULT { return give(of(self).source_, out); },
    .Navigate = [](wv2::WebView* self, LPCWSTR uri) -> HRESULT {
      // Checks run in order: closed first, then a null address.
      auto& view = of(self);
      if (view.closed_) return view.refused("Navigate");
      if (!uri) return E_INVALIDARG;
      // The call is recorded and the navigation is only posted, so NavigationStarting always fires
      // on a later dispatch, never inside Navigate.
      record({{"call", "Navigate"}, {"uri", utf8(uri)}});
      ComRef<wv2::WebView> keep(self);
      Mailbox::post([keep, target = std::wstring(uri)] {
        // A view closed before the job runs skips the navigation.
        if (!of(keep.get()).closed()) of(keep.get()).navigate(target);
      });
      return S_OK;
    },
    .navigate_to_string = nullptr,
    .add_NavigationStarting = &EventSlots<wv2::NavigationStartingHandler, &FakeWebView::navigation_starting_>::add,
    .remove_NavigationStarting =
        &EventSlots<wv2::NavigationStartingHandler, &FakeWebView::navigation_starting_>::remove,
    .add_ContentLoading = &EventSlots<wv2::ContentLoadingHandler, &FakeWebView::content_loading_>::add,
    .remove_ContentLoading = &EventSlots<wv2::ContentLoadingHandler, &FakeWebView::content_loading_>::remove,
    .page_events = {},
    .add_ProcessFailed = &EventSlots<wv2::ProcessFailedHandler, &FakeWebView::process_failed_>::add,
    .remove_ProcessFailed = &EventSlots<wv2::ProcessFailedHandler, &FakeWebView::process_failed_>::remove,
    .AddScriptToExecuteOnDocumentCreated = [](wv2::WebView* self, LPCWSTR script,
                                              wv2::AddScriptCompletedHandler* handler) -> HRESULT {
      auto& view = of(self);
      if (view.closed_) return view.refused("AddScriptToExecuteOnDocumentCreated");
      if (!script) return E_INVALIDARG;
      // Ids run "1", "2" and so on. The completion is posted and delivers the id on a later
      // dispatch.
      std::wstring id = std::to_wstring(++view.scripts_);
      record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", utf8(script)}, {"id", narrow(id)}});
      if (handler) {
        ComRef<wv2::AddScriptCompletedHandler> keep(handler);
        Mailbox::post([keep, id] { keep->Invoke(S_OK, id.c_str()); });
      }
      return S_OK;
    },
    .remove_script_to_execute_on_document_created = nullptr,
    .ExecuteScript = [](wv2::WebView* self, LPCWSTR script, wv2::ExecuteScriptCompletedHandler* handler) -> HRESULT {
      // Same order as Navigate: closed first, then a null script.
      auto& view = of(self);
      if (view.closed_) return view.refused("ExecuteScript");
      if (!script) return E_INVALIDARG;
      record({{"call", "ExecuteScript"}, {"script", utf8(script)}});
      if (handler) {
        // Nothing runs here: every script's result is JSON null.
        ComRef<wv2::ExecuteScriptCompletedHandler> keep(handler);
        Mailbox::post([keep] { keep->Invoke(S_OK, L"null"); });
      }
      return S_OK;
    },
    .capture_preview_and_reload = {},
    .PostWebMessageAsJson = [](wv2::WebView* self, LPCWSTR json) -> HRESULT {
      // Messages to the page are only recorded, since no page exists to receive them; a null json
      // is recorded as an empty string.
      if (of(self).closed_) return of(self).refused("PostWebMessageAsJson");
      record({{"call", "PostWebMessageAsJson"}, {"json", utf8(json)}});
      return S_OK;
    },
    .PostWebMessageAsString = [](wv2::WebView* self, LPCWSTR text) -> HRESULT {
      // Recorded like PostWebMessageAsJson; a null text is recorded as an empty string.
      if (of(self).closed_) return of(self).refused("PostWebMessageAsString");
      record({{"call", "PostWebMessageAsString"}, {"text", utf8(text)}});
      return S_OK;
    },
    .add_WebMessageReceived = &EventSlots<wv2::WebMessageReceivedHandler, &FakeWebView::web_message_received_>::add,
    .remove_WebMessageReceived =
        &EventSlots<wv2::WebMessageReceivedHandler, &FakeWebView::web_message_received_>::remove,
    .devtools_and_history = {},
    .add_NewWindowRequested = &EventSlots<wv2::NewWindowRequestedHandler, &FakeWebView::new_window_requested_>::add,
    .remove_NewWindowRequested =
        &EventSlots<wv2::NewWindowRequestedHandler, &FakeWebView::new_window_requested_>::remove,
    .title_host_objects_full_screen = {},
    .add_WebResourceRequested =
        &EventSlots<wv2::WebResourceRequestedHandler, &FakeWebView::web_resource_requested_>::add,
    .remove_WebResourceRequested =
        &EventSlots<wv2::WebResourceRequestedHandler, &FakeWebView::web_resource_requested_>::remove,
    .AddWebResourceRequestedFilter = [](wv2::WebView* self, LPCWSTR glob, wv2::ResourceContext context) -> HRESULT {
      // A refused call is recorded without its arguments, so a filter added after close appears
      // only as refused.
      if (of(self).closed_) return of(self).refused("AddWebResourceRequestedFilter");
      if (!glob) return E_INVALIDARG;
      record({{"call", "AddWebResourceRequestedFilter"}, {"uri", utf8(glob)}, {"context", static_cast<int>(context)}});
      of(self).filters_.emplace_back(glob, context);
      return S_OK;
    },
    .RemoveWebResourceRequestedFilter = [](wv2::WebView* self, LPCWSTR glob, wv2::ResourceContext context) -> HRESULT {
      auto& filters = of(self).filters_;
      // Looks for the exact pair of glob and context; a null glob is searched for as an empty
      // string.
      auto it = std::find(filters.begin(), filters.end(), std::pair(std::wstring(glob ? glob : L""), context));
      // The call is recorded even when no filter matched. After close the list is empty, so the
      // result is E_INVALIDARG.
      record({{"call", "RemoveWebResourceRequestedFilter"}, {"uri", utf8(glob)}});
      if (it == filters.end()) return E_INVALIDARG;
      filters.erase(it);
      return S_OK;
    },
    .window_close_requested = {},
};

// Handler names for the journal, by event.
template <class H>
constexpr const char* event_name();
// Each handler type used with EventSlots needs a name here for its add_ and remove_ records.
template <>
constexpr const char* event_name<wv2::NavigationStartingHandler>() { return "NavigationStarting"; }
// The names match those EventScope uses for the same events.
template <>
constexpr const char* event_name<wv2::ContentLoadingHandler>() { return "ContentLoading"; }
template <>
constexpr const char* event_name<wv2::ProcessFailedHandler>() { return "ProcessFailed"; }
template <>
constexpr const char* event_name<wv2::WebMessageReceivedHandler>() { return "WebMessageReceived"; }
template <>
constexpr const char* event_name<wv2::NewWindowRequestedHandler>() { return "NewWindowRequested"; }
template <>
constexpr const char* event_name<wv2::WebResourceRequestedHandler>() { return "WebResourceRequested"; }

template <class H, Handlers<H> FakeWebView::*Member>
HRESULT STDMETHODCALLTYPE EventSlots<H, Member>::add(wv2::WebView* self, H* handler, EventRegistrationToken* token) {
  // Unlike the other refused calls, an add after close returns ERROR_INVALID_STATE without leaving
  // a record.
  auto& view = FakeWebView::of(self);
  if (view.closed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  record({{"call", std::string("add_") + event_name<H>()}});
  // Handlers::add fills the token and checks for null arguments.
  return (view.*Member).add(handler, token);
}

template <class H, Handlers<H> FakeWebView::*Member>
HRESULT STDMETHODCALLTYPE EventSlots<H, Member>::remove(wv2::WebView* self, EventRegistrationToken token) {
  // Also works after close: the lists are already empty, so it records the call and returns S_OK.
  record({{"call", std::string("remove_") + event_name<H>()}});
  return (FakeWebView::of(self).*Member).remove(token);
}

// -------------------------------------------------------------- controller

// The controller of a current runtime: the first interface's table followed
// by ICoreWebView2Controller2's two slots, one object answering for both.
// `fail_next("controller2", ...)` makes the next query for the second
// interface fail, as an older runtime's would.
class FakeController final : public wv2::ComObject<FakeController, wv2::Controller>, Counted {
 public:
  // The controller makes its web view at construction, with the same parent window.
  explicit FakeController(HWND parent)
      : ComObject(&kTables.first), parent_(parent), webview_(wv2::make_com<FakeWebView>(parent)) {}

 private:
  // A single static layout serves both interfaces: ControllerVtbl followed by the two Controller2
  // slots, so one vtable pointer answers for either. The static_assert keeps the second slot where
  // Controller2Vtbl expects it.
  struct Tables {
    wv2::ControllerVtbl first;
    HRESULT(STDMETHODCALLTYPE* get_DefaultBackgroundColor)(wv2::Controller2* self, wv2::Color* color);
    HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(wv2::Controller2* self, wv2::Color color);
  };
  static_assert(offsetof(Tables, put_DefaultBackgroundColor) ==
                offsetof(wv2::Controller2Vtbl, put_DefaultBackgroundColor));

  // A Controller2 pointer to this object is the same pointer as the Controller one, so it is cast
  // back.
  static FakeController& of2(wv2::Controller2* self) { return of(reinterpret_cast<wv2::Controller*>(self)); }
  // A query for Controller2 returns this same object with a new reference, unless a "controller2"
  // failure is armed; a null out and every other IID go to the default QueryInterface.
  static constexpr wv2::UnknownSlots<wv2::Controller> slots() {
    auto slots = unknown_slots();
    slots.QueryInterface = [](wv2::Controller* self, REFIID iid, void** out) -> HRESULT {
      if (out && iid == wv2::kIidController2) {
        if (auto failure = take_failure("controller2")) {
          *out = nullptr;
          return *failure;
        }
        of(self).add_ref();
        *out = self;
        return S_OK;
      }
      return unknown_slots().QueryInterface(self, iid, out);
    };
    return slots;
  }

  // Valid only while webview_ is held, that is before Close.
  FakeWebView& view() { return FakeWebView::of(webview_.get()); }
  // Same record and result as FakeWebView::refused, under the controller's call names.
  HRESULT refused(const char* call) {
    record({{"call", call}, {"refused", "closed"}});
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }

  static const Tables kTables;
  HWND parent_;
  ComRef<wv2::WebView> webview_;
  // The controller starts visible, with empty bounds and an opaque white background.
  BOOL visible_ = TRUE;
  RECT bounds_{};
  wv2::Color background_{255, 255, 255, 255};
  bool closed_ = false;
};

// Lowercase "#rrggbb", with alpha recorded separately: red 255, green 0 and blue 128 give
// "#ff0080".
std::string colour_text(const wv2::Color& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

const FakeController::Tables FakeController::kTables{
  .first = {
    .unknown = FakeController::slots(),
    .get_IsVisible = [](wv2::Controller* self, BOOL* out) -> HRESULT {
      // get_IsVisible still answers after close, with the last value put.
      if (!out) return E_POINTER;
      *out = of(self).visible_;
      return S_OK;
    },
    .put_IsVisible = [](wv2::Controller* self, BOOL visible) -> HRESULT {
      if (of(self).closed_) return of(self).refused("Controller.put_IsVisible");
      of(self).visible_ = visible;
      record({{"call", "Controller.put_IsVisible"}, {"value", visible != FALSE}});
      return S_OK;
    },
    .get_Bounds = [](wv2::Controller* self, RECT* out) -> HRESULT {
      if (!out) return E_POINTER;
      *out = of(self).bounds_;
      return S_OK;
    },
    .put_Bounds = [](wv2::Controller* self, RECT bounds) -> HRESULT {
      // Refused after close before anything else, so the parent, which Close sets to null, is
      // never read.
      if (of(self).closed_) return of(self).refused("Controller.put_Bounds");
      of(self).bounds_ = bounds;
      RECT client{};
      ::GetClientRect(of(self).parent_, &client);
      record({{"call", "Controller.put_Bounds"}, {"bounds", as_json(bounds)}, {"parentClient", as_json(client)}});
      return S_OK;
    },
    .zoom_factor = {},
    .set_bounds_and_zoom_factor = nullptr,
    .MoveFocus = [](wv2::Controller* self, wv2::MoveFocusReason reason) -> HRESULT {
      if (of(self).closed_) return of(self).refused("Controller.MoveFocus");
      record({{"call", "Controller.MoveFocus"}, {"reason", static_cast<int>(reason)}});
      return S_OK;
    },
    .focus_and_key_events = {},
    .parent_window = {},
    .NotifyParentWindowPositionChanged = [](wv2::Controller* self) -> HRESULT {
      if (of(self).closed_) return of(self).refused("Controller.NotifyParentWindowPositionChanged");
      record({{"call", "Controller.NotifyParentWindowPositionChanged"}});
      return S_OK;
    },
    .Close = [](wv2::Controller* self) -> HRESULT {
      // Every Close is recorded, repeats included, and one made inside an event also leaves an
      // error.
      auto& controller = of(self);
      record({{"call", "Controller.Close"}});
      if (g_running_event) {
        record({{"error", std::string("Controller.Close inside ") + g_running_event}});
      }
      // A second Close does nothing more and still succeeds.
      if (controller.closed_) return S_OK;
      controller.closed_ = true;
      // The view is closed before webview_ is released, because view() reaches it through
      // webview_.
      controller.view().close();
      controller.webview_.reset();
      controller.parent_ = nullptr;
      // The runtime's Close waits for its browser process, dispatching this
      // thread's messages meanwhile.
      MSG msg;
      // Up to 100 waiting messages are dispatched here, so jobs queued before the Close, such as a
      // posted navigation, may run inside it; they find the view closed.
      for (int i = 0; i < 100 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      return S_OK;
    },
    .get_CoreWebView2 = [](wv2::Controller* self, wv2::WebView** out) -> HRESULT {
      // After close no view is handed out, even though the host may still hold one it read
      // earlier.
      if (of(self).closed_) return of(self).refused("Controller.get_CoreWebView2");
      return hand_out(of(self).webview_, out);
    },
  },
  .get_DefaultBackgroundColor = [](wv2::Controller2* self, wv2::Color* out) -> HRESULT {
    // get_DefaultBackgroundColor answers even after close, with the last colour put.
    if (!out) return E_POINTER;
    *out = of2(self).background_;
    return S_OK;
  },
  .put_DefaultBackgroundColor = [](wv2::Controller2* self, wv2::Color colour) -> HRESULT {
    // Reached only through the Controller2 interface, which an armed "controller2" failure
    // withholds.
    if (of2(self).closed_) return of2(self).refused("Controller.put_DefaultBackgroundColor");
    of2(self).background_ = colour;
    record({{"call", "Controller.put_DefaultBackgroundColor"}, {"colour", colour_text(colour)},
            {"alpha", colour.alpha}});
    return S_OK;
  },
};

// ------------------------------------------------------------- environment

class FakeEnvironment final : public wv2::ComObject<FakeEnvironment, wv2::Environment>, Counted {
 public:
  // Holds no state of its own; each controller it creates is independent.
  FakeEnvironment() : ComObject(&kTable) {}

 private:
  static const wv2::EnvironmentVtbl kTable;
};

// Titles longer than 255 characters are cut short.
std::string window_title(HWND hwnd) {
  wchar_t title[256] = {};
  ::GetWindowTextW(hwnd, title, 256);
  return narrow(title);
}

const wv2::EnvironmentVtbl FakeEnvironment::kTable{
    .unknown = FakeEnvironment::unknown_slots(),
    .CreateCoreWebView2Controller = [](wv2::Environment*, HWND parent,
                                       wv2::ControllerCompletedHandler* handler) -> HRESULT {
      // A null handler is rejected before anything is recorded. The parent's state is recorded at
      // the time of the call, with the class icons as booleans.
      if (!handler) return E_POINTER;
      bool is_window = ::IsWindow(parent) != FALSE;
      record({{"call", "CreateCoreWebView2Controller"},
              {"parentIsWindow", is_window},
              {"parentTitle", is_window ? window_title(parent) : ""},
              {"parentVisible", is_window && ::IsWindowVisible(parent)},
              {"parentClassIcon", is_window && ::GetClassLongPtrW(parent, GCLP_HICON) != 0},
              {"parentClassSmallIcon", is_window && ::GetClassLongPtrW(parent, GCLP_HICONSM) != 0}});
      ComRef<wv2::ControllerCompletedHandler> keep(handler);
      // An invalid parent fails with ERROR_INVALID_WINDOW_HANDLE, and an armed "controller"
      // failure is then left unused for the next call.
      HRESULT failure = is_window ? take_failure("controller").value_or(S_OK)
                                  : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
      // Creation is posted, so the completion always runs on a later dispatch of the mailbox
      // thread.
      Mailbox::post([keep, parent, failure]() mutable {
        // A parent window destroyed before the controller was ready ends
        // the creation, as with the runtime.
        if (SUCCEEDED(failure) && !::IsWindow(parent)) failure = E_ABORT;
        if (FAILED(failure)) {
          keep->Invoke(failure, nullptr);
        } else {
          // The controller is made only on success. The completion's reference is released when
          // the job ends, so it lives on only if the handler kept it.
          ComRef<wv2::Controller> controller = wv2::make_com<FakeController>(parent);
          keep->Invoke(S_OK, controller.get());
        }
        // Recorded after Invoke, so calls the handler made come first; the result reads S_OK,
        // E_ABORT or the failure's hex.
        record({{"completed", "CreateCoreWebView2Controller"}, {"result", hresult_name(failure)}});
      });
      return S_OK;
    },
    .CreateWebResourceResponse = [](wv2::Environment*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                    wv2::WebResourceResponse** out) -> HRESULT {
      // A null reason or headers is stored as empty; detach passes the new reference to the
      // caller.
      if (!out) return E_POINTER;
      *out = wv2::make_com<FakeResponse>(content, status, reason ? reason : L"", headers ? headers : L"").detach();
      return S_OK;
    },
    .get_BrowserVersionString = [](wv2::Environment*, LPWSTR* out) -> HRESULT { return give(L"fake-1.0", out); },
    .new_browser_version_available = {},
};

// The apartment of the thread that called the entry point. A failed query is recorded as that
// HRESULT's name.
std::string apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  HRESULT hr = ::CoGetApartmentType(&type, &qualifier);
  if (FAILED(hr)) return hresult_name(hr);
  switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
      return "STA";
    case APTTYPE_MTA:
      return "MTA";
    default:
      return "other";
  }
}

// Null options give JSON null. Otherwise the result of the QueryInterface is always recorded, and
// a key is added for each getter that succeeds.
Json read_options(IUnknown* unknown) {
  if (!unknown) return nullptr;
  Json out = Json::object();
  ComRef<wv2::EnvironmentOptions> options;
  HRESULT hr = unknown->QueryInterface(wv2::kIidEnvironmentOptions, reinterpret_cast<void**>(options.put()));
  out["environmentOptions"] = hresult_name(hr);
  if (SUCCEEDED(hr)) {
    // text is reset before each getter, so a failed getter never leaves behind the previous
    // string.
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) {
      out["additionalBrowserArguments"] = narrow(wv2::take_co_task_string(text));
    }
    text = nullptr;
    if (SUCCEEDED(options->get_Language(&text))) out["language"] = narrow(wv2::take_co_task_string(text));
    text = nullptr;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) {
      out["targetCompatibleBrowserVersion"] = narrow(wv2::take_co_task_string(text));
    }
    BOOL sso = FALSE;
    if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso))) out["singleSignOn"] = sso != FALSE;
  }
  // A later options interface this runtime might ask for.
  constexpr IID kLater = {0x1234abcd, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a}};
  // The query's result is recorded whatever it is, and any interface handed back is released at
  // once.
  void* later = nullptr;
  hr = unknown->QueryInterface(kLater, &later);
  if (SUCCEEDED(hr) && later) static_cast<IUnknown*>(later)->Release();
  out["laterInterface"] = hresult_name(hr);
  return out;
}

// Runs `event` on the web view the hooks reach, unless it is closed; the
// view is held meanwhile, as a handler may close the controller underneath.
void on_web_view(const std::function<void(FakeWebView&)>& event) {
  // Without a reachable open view the hook does nothing and leaves no record.
  if (!g_webview || g_webview->closed()) return;
  ComRef<wv2::WebView> keep(g_webview->get());
  event(FakeWebView::of(keep.get()));
}

}  // namespace
}  // namespace kinst::fake_wv2

using namespace kinst;
using namespace kinst::fake_wv2;

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool first, wv2::RuntimeKind kind, PCWSTR user_data_folder, IUnknown* options,
    wv2::EnvironmentCompletedHandler* handler) {
  // Recorded before any check, so even an armed "entry" failure leaves the call in the journal.
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
          {"first", first},
          {"runtimeType", static_cast<int>(kind)},
          {"userDataFolder", user_data_folder ? Json(utf8(user_data_folder)) : Json(nullptr)},
          {"options", read_options(options)},
          {"apartment", apartment()},
          // What the browser process would inherit: the early background.
          {"backgroundVariable", background_variable()}});
  // An "entry" failure returns before the null-handler check and before the mailbox opens.
  if (auto failure = take_failure("entry")) return *failure;
  if (!handler) return E_POINTER;
  // Opening here makes the thread that calls the entry point the one where every completion and
  // event runs.
  Mailbox::open();
  ComRef<wv2::EnvironmentCompletedHandler> keep(handler);
  // The environment failure is chosen now, at the time of the call, not when the completion runs.
  HRESULT failure = take_failure("environment").value_or(S_OK);
  // The completion is posted, so the host gets its environment only once this thread pumps
  // messages.
  Mailbox::post([keep, failure] {
    if (FAILED(failure)) {
      keep->Invoke(failure, nullptr);
    } else {
      ComRef<wv2::Environment> environment = wv2::make_com<FakeEnvironment>();
      keep->Invoke(S_OK, environment.get());
    }
    // Recorded after Invoke, so the handler's calls, such as CreateCoreWebView2Controller, come
    // first in the journal.
    record({{"completed", "CreateWebViewEnvironmentWithOptionsInternal"}, {"result", hresult_name(failure)}});
  });
  return S_OK;
}

// Strings are copied at once and null becomes empty, except that a null text stays empty so the
// message counts as not a string. The view is looked up when the job runs, not when the hook is
// fired.
__declspec(dllexport) void fake_wv2_fire_web_message(const wchar_t* source, const wchar_t* json, const wchar_t* text) {
  std::optional<std::wstring> as_text;
  if (text) as_text = text;
  Mailbox::post([source = std::wstring(source ? source : L""), json = std::wstring(json ? json : L""), as_text] {
    on_web_view([&](FakeWebView& view) { view.post_web_message(source, json, as_text); });
  });
}

// Runs a full navigation, not only its first event: a handler that does not cancel lets it go on
// to ContentLoading and the document request.
__declspec(dllexport) void fake_wv2_fire_navigation_starting(const wchar_t* uri) {
  Mailbox::post([uri = std::wstring(uri ? uri : L"")] {
    on_web_view([&](FakeWebView& view) { view.navigate(uri); });
  });
}

// Recorded only after the handlers, with the handled value they left.
__declspec(dllexport) void fake_wv2_fire_new_window_requested(const wchar_t* uri) {
  Mailbox::post([uri = std::wstring(uri ? uri : L"")] {
    on_web_view([&](FakeWebView& view) { view.request_new_window(uri); });
  });
}

// A null method becomes "GET".
__declspec(dllexport) void fake_wv2_fire_web_resource_requested(const wchar_t* uri, const wchar_t* method) {
  Mailbox::post([uri = std::wstring(uri ? uri : L""), method = std::wstring(method ? method : L"GET")] {
    // A subresource: only a filter for every context (or "other") sees it.
    constexpr auto kOther = static_cast<wv2::ResourceContext>(16);
    on_web_view([&](FakeWebView& view) { view.request_resource(uri, method, kOther); });
  });
}

// Fires ProcessFailed on the reachable view; its handlers get null arguments.
__declspec(dllexport) void fake_wv2_fire_process_failed() {
  Mailbox::post([] {
    on_web_view([](FakeWebView& view) { view.fail_process(); });
  });
}

// A null step is ignored. Any name is stored, but only "entry", "environment", "controller" and
// "controller2" are ever taken, and a second arming of a step replaces the first.
__declspec(dllexport) void fake_wv2_fail_next(const char* step, HRESULT result) {
  if (step) g_failures[step] = result;
}

// The whole journal is dumped again on each call, and the result is kept in g_journal_text so the
// returned pointer stays valid.
__declspec(dllexport) const char* fake_wv2_journal() {
  g_journal_text = g_journal.dump(-1, ' ', false, Json::error_handler_t::replace);
  return g_journal_text.c_str();
}

// The count includes objects the fake holds itself, such as the web view and settings of a
// controller that was never closed.
__declspec(dllexport) long fake_wv2_live_objects() { return g_live; }

// Leaves g_live, the on-load flag, the tokens and the mailbox as they are; the journal file still
// holds its old content until the next record rewrites it.
__declspec(dllexport) void fake_wv2_reset() {
  g_journal = Json::array();
  g_failures.clear();
}

}  // extern "C"
