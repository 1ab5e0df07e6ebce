// Our own declarations of the WebView2 COM interfaces the Windows window
// uses, so the build needs no SDK.  Each interface is a table of function
// pointers in the runtime's slot order, behind a struct whose first and only
// member points at the table; slots nothing here calls are placeholders of
// the right width.  The static_asserts at the end pin every slot that is
// called or implemented, and every table's total, to the published ABI: a
// runtime built from other declarations must agree with these numbers, not
// with ours.
#pragma once

#ifdef _WIN32

#include <windows.h>
#include <eventtoken.h>
#include <objidl.h>

#include <cstddef>

namespace kinst::wv2 {

// Every slot check below divides a byte offset by sizeof(void*), and every expected slot number
// and total is that of the 64-bit tables. A 32-bit build therefore stops here instead of compiling
// layouts that no assertion has checked for that width.
static_assert(sizeof(void*) == 8, "the tables below are laid out for 64-bit Windows");

// The three slots every interface starts with.
template <class Self>
struct UnknownSlots {
  // The interface pointer travels as an explicit first argument, standing in for the C++ this;
  // QueryInterface is slot 0 of every table declared here.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self* self, REFIID iid, void** out);
  // Slot 1. Together with Release at slot 2 it keeps the object's COM reference count.
  ULONG(STDMETHODCALLTYPE* AddRef)(Self* self);
  ULONG(STDMETHODCALLTYPE* Release)(Self* self);
};

// What an interface pointer points at: the table, nothing else that a caller
// may touch.  `Self` is the interface struct deriving from this.
template <class Self, class Table>
struct Interface {
  using Vtbl = Table;
  // This is the only non-static data member, so an interface struct is exactly one pointer wide.
  // Pointers received from the runtime point at objects whose first word is this table pointer,
  // and nothing beyond it may be read through them.
  const Table* vtbl;

  // Each wrapper fetches the function from the table and passes self() explicitly. For example,
  // webview->AddRef() becomes vtbl->unknown.AddRef(webview).
  HRESULT QueryInterface(REFIID iid, void** out) { return vtbl->unknown.QueryInterface(self(), iid, out); }
  ULONG AddRef() { return vtbl->unknown.AddRef(self()); }
  ULONG Release() { return vtbl->unknown.Release(self()); }

 protected:
  // The cast goes to the derived interface struct. Every Self here adds only static members and
  // member functions, so this base sits at offset 0 and the result has the same address the
  // table's functions expect as their first argument.
  Self* self() { return static_cast<Self*>(this); }
};

// A handler the host implements: IUnknown and one Invoke.
template <class Self, class A, class B>
struct HandlerVtbl {
  // Handler tables have no placeholders: slots 0 to 2 are IUnknown and slot 3 is Invoke, four in
  // all. The totals asserted at the end check this for each handler type.
  UnknownSlots<Self> unknown;
  // The two arguments differ by kind of handler. Completion handlers below take a result code and
  // the produced object or string, while event handlers take the sending WebView and its event
  // arguments.
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self* self, A a, B b);
};
// Handler fixes both the table shape and the wrapper for one handler type. The First and Second
// aliases let code name the two Invoke argument types from the handler type alone.
template <class Self, class A, class B>
struct Handler : Interface<Self, HandlerVtbl<Self, A, B>> {
  using First = A;
  using Second = B;
  // The this-> qualifications are required because vtbl and self() live in a base that depends on
  // the template parameters, where unqualified lookup does not search.
  HRESULT Invoke(A a, B b) { return this->vtbl->Invoke(this->self(), a, b); }
};

// Windows' own 32-bit enums of the ABI, by value.
enum class ResourceContext : INT32 { all = 0, document = 1 };
// These enums cross the ABI as 32-bit integers by value, so each enumerator must keep exactly the
// number written here.
enum class MoveFocusReason : INT32 { programmatic = 0, next = 1, previous = 2 };

// These are forward declarations because the tables refer to each other before their definitions.
// For example, ControllerVtbl hands out a WebView**, and the completed handlers carry Environment*
// and Controller*.
struct Environment;
struct Controller;
struct Controller2;
struct WebView;
struct Settings;
struct EnvironmentOptions;
struct WebResourceRequest;
struct WebResourceResponse;
struct WebResourceRequestedEventArgs;
struct WebMessageReceivedEventArgs;
struct NavigationStartingEventArgs;
struct NewWindowRequestedEventArgs;

// Interface ids.
inline constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Each interface struct below binds one of these constants through its static iid member, so an id
// can be named through its type, as in Controller::iid.
inline constexpr IID kIidEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID kIidControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kIidAddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID kIidExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr IID kIidWebMessageReceivedHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kIidWebResourceRequestedHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kIidNavigationStartingHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kIidContentLoadingHandler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
inline constexpr IID kIidNewWindowRequestedHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID kIidProcessFailedHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID kIidEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr IID kIidEnvironment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID kIidController = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID kIidController2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID kIidWebView = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID kIidSettings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID kIidWebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID kIidWebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID kIidWebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID kIidWebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr IID kIidNavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID kIidNewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};

// Completion handlers and event handlers (the host implements them).
struct EnvironmentCompletedHandler : Handler<EnvironmentCompletedHandler, HRESULT, Environment*> {
  // The member is a reference to the inline constant above, not a copy, so every use of
  // EnvironmentCompletedHandler::iid names that one object.
  static constexpr const IID& iid = kIidEnvironmentCompletedHandler;
};
// This handler completes Environment::CreateCoreWebView2Controller: Invoke receives the result
// code and the new Controller.
struct ControllerCompletedHandler : Handler<ControllerCompletedHandler, HRESULT, Controller*> {
  static constexpr const IID& iid = kIidControllerCompletedHandler;
};
// Unlike the two handlers above, the second argument of Invoke here is a wide string, not an
// interface pointer.
struct AddScriptCompletedHandler : Handler<AddScriptCompletedHandler, HRESULT, LPCWSTR> {
  static constexpr const IID& iid = kIidAddScriptCompletedHandler;
};
// Like AddScriptCompletedHandler, this handler receives its outcome as a result code and a wide
// string rather than an object.
struct ExecuteScriptCompletedHandler : Handler<ExecuteScriptCompletedHandler, HRESULT, LPCWSTR> {
  static constexpr const IID& iid = kIidExecuteScriptCompletedHandler;
};
// Event handlers share one shape: the sending WebView first, then that event's own arguments
// interface.
struct WebMessageReceivedHandler : Handler<WebMessageReceivedHandler, WebView*, WebMessageReceivedEventArgs*> {
  static constexpr const IID& iid = kIidWebMessageReceivedHandler;
};
struct WebResourceRequestedHandler
    : Handler<WebResourceRequestedHandler, WebView*, WebResourceRequestedEventArgs*> {
  static constexpr const IID& iid = kIidWebResourceRequestedHandler;
};
// The arguments give the navigation's URI and let the handler cancel it through put_Cancel.
struct NavigationStartingHandler : Handler<NavigationStartingHandler, WebView*, NavigationStartingEventArgs*> {
  static constexpr const IID& iid = kIidNavigationStartingHandler;
};
// Its arguments are not read: the event only marks a new document.
struct ContentLoadingHandler : Handler<ContentLoadingHandler, WebView*, IUnknown*> {
  static constexpr const IID& iid = kIidContentLoadingHandler;
};
// The arguments carry the requested URI and a Handled flag.
struct NewWindowRequestedHandler : Handler<NewWindowRequestedHandler, WebView*, NewWindowRequestedEventArgs*> {
  static constexpr const IID& iid = kIidNewWindowRequestedHandler;
};
// Its arguments are not read: any failure means the page is gone.
struct ProcessFailedHandler : Handler<ProcessFailedHandler, WebView*, IUnknown*> {
  static constexpr const IID& iid = kIidProcessFailedHandler;
};

// The runtime version these declarations belong to: they follow the release
// SDK 1.0.3351.48, whose interfaces need runtime 138.0.3351.48 or later.  The
// options answer it as the browser version the host is compatible with, as
// the SDK's own options object does by default.
inline constexpr const wchar_t* kTargetCompatibleBrowserVersion = L"138.0.3351.48";

// The options handed to the runtime's entry point (the host implements them).
// Getters answer strings allocated with CoTaskMemAlloc.
struct EnvironmentOptionsVtbl {
  // The host fills this table itself, and it declares no placeholders, so all eight property slots
  // from 3 to 10 must hold real functions.
  UnknownSlots<EnvironmentOptions> unknown;
  // Getters like this one answer CoTaskMemAlloc strings, as the note above says, so whoever
  // receives the string frees it with CoTaskMemFree.
  HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(EnvironmentOptions* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(EnvironmentOptions* self, LPCWSTR value);
  HRESULT(STDMETHODCALLTYPE* get_Language)(EnvironmentOptions* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* put_Language)(EnvironmentOptions* self, LPCWSTR value);
  HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)(EnvironmentOptions* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)(EnvironmentOptions* self, LPCWSTR value);
  HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions* self, BOOL* allow);
  HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions* self, BOOL allow);
};
// Only the getters are wrapped. The put slots are still declared so that the getters after them
// land on slots 5, 7 and 9.
struct EnvironmentOptions : Interface<EnvironmentOptions, EnvironmentOptionsVtbl> {
  static constexpr const IID& iid = kIidEnvironmentOptions;
  HRESULT get_AdditionalBrowserArguments(LPWSTR* value) { return vtbl->get_AdditionalBrowserArguments(this, value); }
  HRESULT get_Language(LPWSTR* value) { return vtbl->get_Language(this, value); }
  HRESULT get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return vtbl->get_TargetCompatibleBrowserVersion(this, value);
  }
  HRESULT get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    return vtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(this, allow);
  }
};

// Slots 0 to 2 are IUnknown, 3 to 5 are the three named functions, and 6 and 7 are placeholders,
// for the asserted total of 8.
struct EnvironmentVtbl {
  UnknownSlots<Environment> unknown;
  // Slot 3. The controller is not returned by this call; it arrives later through
  // ControllerCompletedHandler::Invoke.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(Environment* self, HWND parent,
                                                           ControllerCompletedHandler* handler);
  // `headers` holds "Name: value" lines separated by CRLF.
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)(Environment* self, IStream* content, int status_code,
                                                        LPCWSTR reason_phrase, LPCWSTR headers,
                                                        WebResourceResponse** response);
  // Slot 5. It is the last slot called, and the two placeholder slots after it complete the table.
  HRESULT(STDMETHODCALLTYPE* get_BrowserVersionString)(Environment* self, LPWSTR* version);
  // Slots 6 and 7 are declared only for their width and are never called through this struct.
  void* new_browser_version_available[2]{};
};
struct Environment : Interface<Environment, EnvironmentVtbl> {
  static constexpr const IID& iid = kIidEnvironment;
  HRESULT CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) {
    return vtbl->CreateCoreWebView2Controller(this, parent, handler);
  }
  HRESULT CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR headers,
                                    WebResourceResponse** response) {
    return vtbl->CreateWebResourceResponse(this, content, status_code, reason_phrase, headers, response);
  }
  HRESULT get_BrowserVersionString(LPWSTR* version) { return vtbl->get_BrowserVersionString(this, version); }
};

// Slot arithmetic for this table: 0 to 2 are IUnknown, 3 to 6 are visibility and bounds, 7 to 10
// are zoom_factor and 11 is set_bounds_and_zoom_factor, so MoveFocus lands on 12. Then 13 to 20
// are focus_and_key_events and 21 to 22 are parent_window, which puts
// NotifyParentWindowPositionChanged on 23, Close on 24 and get_CoreWebView2 on 25.
struct ControllerVtbl {
  UnknownSlots<Controller> unknown;
  HRESULT(STDMETHODCALLTYPE* get_IsVisible)(Controller* self, BOOL* visible);
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Controller* self, BOOL visible);
  HRESULT(STDMETHODCALLTYPE* get_Bounds)(Controller* self, RECT* bounds);
  // The RECT is passed by value here, whereas get_Bounds writes through a pointer.
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller* self, RECT bounds);
  void* zoom_factor[4]{};  // ZoomFactor get/put, ZoomFactorChanged add/remove
  void* set_bounds_and_zoom_factor{};
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller* self, MoveFocusReason reason);
  // These are eight slots: each of the four named events takes one add and one remove slot.
  void* focus_and_key_events[8]{};  // MoveFocusRequested, GotFocus, LostFocus, AcceleratorKeyPressed
  void* parent_window[2]{};
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller* self);
  HRESULT(STDMETHODCALLTYPE* Close)(Controller* self);
  // The WebView is reached only through the controller; the call writes an interface pointer into
  // *webview.
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller* self, WebView** webview);
};
struct Controller : Interface<Controller, ControllerVtbl> {
  static constexpr const IID& iid = kIidController;
  HRESULT get_IsVisible(BOOL* visible) { return vtbl->get_IsVisible(this, visible); }
  HRESULT put_IsVisible(BOOL visible) { return vtbl->put_IsVisible(this, visible); }
  HRESULT get_Bounds(RECT* bounds) { return vtbl->get_Bounds(this, bounds); }
  HRESULT put_Bounds(RECT bounds) { return vtbl->put_Bounds(this, bounds); }
  HRESULT MoveFocus(MoveFocusReason reason) { return vtbl->MoveFocus(this, reason); }
  HRESULT NotifyParentWindowPositionChanged() { return vtbl->NotifyParentWindowPositionChanged(this); }
  HRESULT Close() { return vtbl->Close(this); }
  HRESULT get_CoreWebView2(WebView** webview) { return vtbl->get_CoreWebView2(this, webview); }
};

// COREWEBVIEW2_COLOR: four bytes, alpha first, passed by value.
struct Color {
  // Field order is alpha, red, green, blue, while Rgba in the window configuration ends with
  // alpha. Converting a configured background therefore means copying each byte by name, never
  // copying the struct as a whole.
  BYTE alpha, red, green, blue;
};
// Color goes to put_DefaultBackgroundColor by value, so any padding or extra width would change
// the bytes the runtime reads.
static_assert(sizeof(Color) == 4);

// The controller of runtimes from 1.0.774.44 on: the first interface's slots,
// then the web view's own background.
struct Controller2Vtbl {
  // Controller2's table starts with every slot of Controller's, 3 from IUnknown plus the 23
  // placeholders below, before its own two.
  UnknownSlots<Controller2> unknown;
  // ICoreWebView2Controller's slots 3 to 25, which this interface is never
  // called through.
  void* controller[23]{};
  // This is slot 26 = 3 + 23, the first slot past the 26 that Controller defines.
  HRESULT(STDMETHODCALLTYPE* get_DefaultBackgroundColor)(Controller2* self, Color* color);
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(Controller2* self, Color color);
};
// This interface is obtained through QueryInterface with kIidController2 on a Controller. A
// runtime that lacks it makes QueryInterface fail, and then no table may be read.
struct Controller2 : Interface<Controller2, Controller2Vtbl> {
  static constexpr const IID& iid = kIidController2;
  HRESULT get_DefaultBackgroundColor(Color* color) { return vtbl->get_DefaultBackgroundColor(this, color); }
  HRESULT put_DefaultBackgroundColor(Color color) { return vtbl->put_DefaultBackgroundColor(this, color); }
};

// From slot 3 the table runs get_Settings, get_Source, Navigate, then a placeholder at 6, which
// puts add_NavigationStarting on 7 and the ContentLoading pair on 9 and 10.
struct WebViewVtbl {
  UnknownSlots<WebView> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView* self, Settings** settings);
  HRESULT(STDMETHODCALLTYPE* get_Source)(WebView* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* Navigate)(WebView* self, LPCWSTR uri);
  // This placeholder is slot 6, and without it every later slot would shift down by one.
  void* navigate_to_string{};
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(WebView* self, NavigationStartingHandler* handler,
                                                     EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)(WebView* self, EventRegistrationToken token);
  HRESULT(STDMETHODCALLTYPE* add_ContentLoading)(WebView* self, ContentLoadingHandler* handler,
                                                 EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ContentLoading)(WebView* self, EventRegistrationToken token);
  // SourceChanged, HistoryChanged, NavigationCompleted, FrameNavigationStarting,
  // FrameNavigationCompleted, ScriptDialogOpening, PermissionRequested.
  void* page_events[14]{};
  // The seven events listed above take an add and a remove slot each, filling the fourteen
  // page_events slots 11 to 24, so add_ProcessFailed is slot 25.
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)(WebView* self, ProcessFailedHandler* handler,
                                                EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ProcessFailed)(WebView* self, EventRegistrationToken token);
  // Slot 27. Its completion is reported through AddScriptCompletedHandler, not through the return
  // value.
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)(WebView* self, LPCWSTR script,
                                                                  AddScriptCompletedHandler* handler);
  // This placeholder is slot 28, between the two script functions, which is why ExecuteScript is
  // 29 and not 28.
  void* remove_script_to_execute_on_document_created{};
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)(WebView* self, LPCWSTR script, ExecuteScriptCompletedHandler* handler);
  void* capture_preview_and_reload[2]{};
  // The two posting functions are slots 32 and 33, after capture_preview_and_reload fills slots 30
  // and 31.
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(WebView* self, LPCWSTR json);
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsString)(WebView* self, LPCWSTR text);
  // Slot 34, with its remove partner on 35.
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)(WebView* self, WebMessageReceivedHandler* handler,
                                                     EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_WebMessageReceived)(WebView* self, EventRegistrationToken token);
  // CallDevToolsProtocolMethod, BrowserProcessId, CanGoBack, CanGoForward,
  // GoBack, GoForward, GetDevToolsProtocolEventReceiver, Stop.
  void* devtools_and_history[8]{};
  // The eight devtools_and_history slots run from 36 to 43, which puts add_NewWindowRequested on
  // 44.
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)(WebView* self, NewWindowRequestedHandler* handler,
                                                     EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)(WebView* self, EventRegistrationToken token);
  // DocumentTitleChanged, DocumentTitle, host objects, OpenDevToolsWindow,
  // ContainsFullScreenElementChanged, ContainsFullScreenElement.
  void* title_host_objects_full_screen[9]{};
  // The nine title_host_objects_full_screen slots run from 46 to 54, which puts
  // add_WebResourceRequested on 55.
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)(WebView* self, WebResourceRequestedHandler* handler,
                                                       EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_WebResourceRequested)(WebView* self, EventRegistrationToken token);
  // Slots 57 and 58. The context goes across as a 32-bit integer by value, so ResourceContext must
  // keep its numbers.
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(WebView* self, LPCWSTR uri_glob,
                                                            ResourceContext context);
  HRESULT(STDMETHODCALLTYPE* RemoveWebResourceRequestedFilter)(WebView* self, LPCWSTR uri_glob,
                                                               ResourceContext context);
  // Slots 59 and 60 close the table at 61 entries.
  void* window_close_requested[2]{};
};
// Only slots the host calls have a wrapper here. A placeholder slot has no typed declaration, so
// calling it first needs a typed member in its place, with the slot assertions still matching.
struct WebView : Interface<WebView, WebViewVtbl> {
  static constexpr const IID& iid = kIidWebView;
  HRESULT get_Settings(Settings** settings) { return vtbl->get_Settings(this, settings); }
  HRESULT get_Source(LPWSTR* uri) { return vtbl->get_Source(this, uri); }
  HRESULT Navigate(LPCWSTR uri) { return vtbl->Navigate(this, uri); }
  HRESULT add_NavigationStarting(NavigationStartingHandler* handler, EventRegistrationToken* token) {
    return vtbl->add_NavigationStarting(this, handler, token);
  }
  HRESULT remove_NavigationStarting(EventRegistrationToken token) { return vtbl->remove_NavigationStarting(this, token); }
  HRESULT add_ContentLoading(ContentLoadingHandler* handler, EventRegistrationToken* token) {
    return vtbl->add_ContentLoading(this, handler, token);
  }
  HRESULT remove_ContentLoading(EventRegistrationToken token) { return vtbl->remove_ContentLoading(this, token); }
  HRESULT add_ProcessFailed(ProcessFailedHandler* handler, EventRegistrationToken* token) {
    return vtbl->add_ProcessFailed(this, handler, token);
  }
  HRESULT remove_ProcessFailed(EventRegistrationToken token) { return vtbl->remove_ProcessFailed(this, token); }
  HRESULT AddScriptToExecuteOnDocumentCreated(LPCWSTR script, AddScriptCompletedHandler* handler) {
    return vtbl->AddScriptToExecuteOnDocumentCreated(this, script, handler);
  }
  HRESULT ExecuteScript(LPCWSTR script, ExecuteScriptCompletedHandler* handler) {
    return vtbl->ExecuteScript(this, script, handler);
  }
  HRESULT PostWebMessageAsJson(LPCWSTR json) { return vtbl->PostWebMessageAsJson(this, json); }
  HRESULT PostWebMessageAsString(LPCWSTR text) { return vtbl->PostWebMessageAsString(this, text); }
  HRESULT add_WebMessageReceived(WebMessageReceivedHandler* handler, EventRegistrationToken* token) {
    return vtbl->add_WebMessageReceived(this, handler, token);
  }
  HRESULT remove_WebMessageReceived(EventRegistrationToken token) { return vtbl->remove_WebMessageReceived(this, token); }
  HRESULT add_NewWindowRequested(NewWindowRequestedHandler* handler, EventRegistrationToken* token) {
    return vtbl->add_NewWindowRequested(this, handler, token);
  }
  HRESULT remove_NewWindowRequested(EventRegistrationToken token) { return vtbl->remove_NewWindowRequested(this, token); }
  HRESULT add_WebResourceRequested(WebResourceRequestedHandler* handler, EventRegistrationToken* token) {
    return vtbl->add_WebResourceRequested(this, handler, token);
  }
  HRESULT remove_WebResourceRequested(EventRegistrationToken token) {
    return vtbl->remove_WebResourceRequested(this, token);
  }
  HRESULT AddWebResourceRequestedFilter(LPCWSTR uri_glob, ResourceContext context) {
    return vtbl->AddWebResourceRequestedFilter(this, uri_glob, context);
  }
  HRESULT RemoveWebResourceRequestedFilter(LPCWSTR uri_glob, ResourceContext context) {
    return vtbl->RemoveWebResourceRequestedFilter(this, uri_glob, context);
  }
};

// Every property is a get/put pair of BOOLs.
struct SettingsVtbl {
  // There are twenty-one slots: IUnknown's three plus nine get/put pairs from 3 to 20, each getter
  // directly before its setter.
  UnknownSlots<Settings> unknown;
  HRESULT(STDMETHODCALLTYPE* get_IsScriptEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_IsScriptEnabled)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_IsWebMessageEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_AreDefaultScriptDialogsEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultScriptDialogsEnabled)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_IsStatusBarEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_AreDevToolsEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_AreDefaultContextMenusEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_AreHostObjectsAllowed)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_IsZoomControlEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(Settings* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_IsBuiltInErrorPageEnabled)(Settings* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_IsBuiltInErrorPageEnabled)(Settings* self, BOOL value);
};
// Only the setters are wrapped, even though every getter slot is declared in the table.
struct Settings : Interface<Settings, SettingsVtbl> {
  static constexpr const IID& iid = kIidSettings;
  HRESULT put_IsScriptEnabled(BOOL v) { return vtbl->put_IsScriptEnabled(this, v); }
  HRESULT put_IsWebMessageEnabled(BOOL v) { return vtbl->put_IsWebMessageEnabled(this, v); }
  HRESULT put_AreDefaultScriptDialogsEnabled(BOOL v) { return vtbl->put_AreDefaultScriptDialogsEnabled(this, v); }
  HRESULT put_IsStatusBarEnabled(BOOL v) { return vtbl->put_IsStatusBarEnabled(this, v); }
  HRESULT put_AreDevToolsEnabled(BOOL v) { return vtbl->put_AreDevToolsEnabled(this, v); }
  HRESULT put_AreDefaultContextMenusEnabled(BOOL v) { return vtbl->put_AreDefaultContextMenusEnabled(this, v); }
  HRESULT put_AreHostObjectsAllowed(BOOL v) { return vtbl->put_AreHostObjectsAllowed(this, v); }
  HRESULT put_IsZoomControlEnabled(BOOL v) { return vtbl->put_IsZoomControlEnabled(this, v); }
  HRESULT put_IsBuiltInErrorPageEnabled(BOOL v) { return vtbl->put_IsBuiltInErrorPageEnabled(this, v); }
};

// The table has three slots after IUnknown, 3 to 5, and no placeholders, for a total of 6.
struct WebMessageReceivedEventArgsVtbl {
  UnknownSlots<WebMessageReceivedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Source)(WebMessageReceivedEventArgs* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)(WebMessageReceivedEventArgs* self, LPWSTR* json);
  // Fails with E_INVALIDARG when the page posted something other than a string.
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(WebMessageReceivedEventArgs* self, LPWSTR* text);
};
struct WebMessageReceivedEventArgs : Interface<WebMessageReceivedEventArgs, WebMessageReceivedEventArgsVtbl> {
  static constexpr const IID& iid = kIidWebMessageReceivedEventArgs;
  HRESULT get_Source(LPWSTR* uri) { return vtbl->get_Source(this, uri); }
  // The answer is the message as JSON text, a CoTaskMemAlloc wide string like the other string
  // getters.
  HRESULT get_WebMessageAsJson(LPWSTR* json) { return vtbl->get_WebMessageAsJson(this, json); }
  HRESULT TryGetWebMessageAsString(LPWSTR* text) { return vtbl->TryGetWebMessageAsString(this, text); }
};

// The slots are get_Request 3, get_Response 4, put_Response 5, the get_deferral placeholder 6 and
// get_ResourceContext 7, for 8 in all.
struct WebResourceRequestedEventArgsVtbl {
  UnknownSlots<WebResourceRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Request)(WebResourceRequestedEventArgs* self, WebResourceRequest** request);
  HRESULT(STDMETHODCALLTYPE* get_Response)(WebResourceRequestedEventArgs* self, WebResourceResponse** response);
  // The response handed in here is one made by Environment::CreateWebResourceResponse, the only
  // maker the note on WebResourceResponse allows.
  HRESULT(STDMETHODCALLTYPE* put_Response)(WebResourceRequestedEventArgs* self, WebResourceResponse* response);
  void* get_deferral{};
  HRESULT(STDMETHODCALLTYPE* get_ResourceContext)(WebResourceRequestedEventArgs* self, ResourceContext* context);
};
struct WebResourceRequestedEventArgs : Interface<WebResourceRequestedEventArgs, WebResourceRequestedEventArgsVtbl> {
  static constexpr const IID& iid = kIidWebResourceRequestedEventArgs;
  HRESULT get_Request(WebResourceRequest** request) { return vtbl->get_Request(this, request); }
  HRESULT put_Response(WebResourceResponse* response) { return vtbl->put_Response(this, response); }
  HRESULT get_ResourceContext(ResourceContext* context) { return vtbl->get_ResourceContext(this, context); }
};

// The slots are get_Uri 3, put_uri 4, get_Method 5, put_method 6, content 7 and 8, and get_headers
// 9, for a total of 10.
struct WebResourceRequestVtbl {
  UnknownSlots<WebResourceRequest> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(WebResourceRequest* self, LPWSTR* uri);
  void* put_uri{};
  HRESULT(STDMETHODCALLTYPE* get_Method)(WebResourceRequest* self, LPWSTR* method);
  void* put_method{};
  void* content[2]{};
  void* get_headers{};
};
// The request is read only: its URI and its method, with none of its setters reachable.
struct WebResourceRequest : Interface<WebResourceRequest, WebResourceRequestVtbl> {
  static constexpr const IID& iid = kIidWebResourceRequest;
  HRESULT get_Uri(LPWSTR* uri) { return vtbl->get_Uri(this, uri); }
  HRESULT get_Method(LPWSTR* method) { return vtbl->get_Method(this, method); }
};

// Made only by Environment::CreateWebResourceResponse; the host never calls
// into it.
struct WebResourceResponseVtbl {
  // After IUnknown come content 3 and 4, get_headers 5, status_code 6 and 7, and reason_phrase 8
  // and 9, for a total of 10.
  UnknownSlots<WebResourceResponse> unknown;
  void* content[2]{};
  void* get_headers{};
  void* status_code[2]{};
  void* reason_phrase[2]{};
};
// The struct inherits only QueryInterface, AddRef and Release from Interface and adds nothing
// callable.
struct WebResourceResponse : Interface<WebResourceResponse, WebResourceResponseVtbl> {
  static constexpr const IID& iid = kIidWebResourceResponse;
};

// The slots are get_Uri 3, the three placeholders 4 to 6, get_Cancel 7, put_Cancel 8 and
// navigation_id 9, for a total of 10.
struct NavigationStartingEventArgsVtbl {
  UnknownSlots<NavigationStartingEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NavigationStartingEventArgs* self, LPWSTR* uri);
  void* is_user_initiated_is_redirected_request_headers[3]{};
  HRESULT(STDMETHODCALLTYPE* get_Cancel)(NavigationStartingEventArgs* self, BOOL* cancel);
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(NavigationStartingEventArgs* self, BOOL cancel);
  void* navigation_id{};
};
// Only the URI read and the cancel write are wrapped; get_Cancel at slot 7 is declared but has no
// wrapper.
struct NavigationStartingEventArgs : Interface<NavigationStartingEventArgs, NavigationStartingEventArgsVtbl> {
  static constexpr const IID& iid = kIidNavigationStartingEventArgs;
  HRESULT get_Uri(LPWSTR* uri) { return vtbl->get_Uri(this, uri); }
  HRESULT put_Cancel(BOOL cancel) { return vtbl->put_Cancel(this, cancel); }
};

// The slots are get_Uri 3, new_window 4 and 5, put_Handled 6, get_Handled 7, and the three
// placeholders 8 to 10, for a total of 11.
struct NewWindowRequestedEventArgsVtbl {
  UnknownSlots<NewWindowRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NewWindowRequestedEventArgs* self, LPWSTR* uri);
  void* new_window[2]{};
  // Handled with no new window set: nothing opens.
  HRESULT(STDMETHODCALLTYPE* put_Handled)(NewWindowRequestedEventArgs* self, BOOL handled);
  HRESULT(STDMETHODCALLTYPE* get_Handled)(NewWindowRequestedEventArgs* self, BOOL* handled);
  void* is_user_initiated_deferral_window_features[3]{};
};
struct NewWindowRequestedEventArgs : Interface<NewWindowRequestedEventArgs, NewWindowRequestedEventArgsVtbl> {
  static constexpr const IID& iid = kIidNewWindowRequestedEventArgs;
  HRESULT get_Uri(LPWSTR* uri) { return vtbl->get_Uri(this, uri); }
  // Passing TRUE with no new window set means nothing opens, as the note on the slot says.
  HRESULT put_Handled(BOOL handled) { return vtbl->put_Handled(this, handled); }
};

// The runtime's entry point in EmbeddedBrowserWebView.dll.  The first
// argument is always true; the environment handed to the handler is the
// ICoreWebView2Environment.
enum class RuntimeKind : int { installed = 0, fixed_version = 1 };
// The name is a narrow string because GetProcAddress takes export names in that form.
inline constexpr const char* kEntryPointName = "CreateWebViewEnvironmentWithOptionsInternal";
using EntryPoint = HRESULT(STDMETHODCALLTYPE*)(bool, RuntimeKind kind, PCWSTR user_data_folder, IUnknown* options,
                                               EnvironmentCompletedHandler* handler);

// Slot numbers count pointers from QueryInterface (slot 0), as the runtime
// numbers them.
#define KINST_WV2_SLOT(table, member, n) \
  static_assert(offsetof(table, member) / sizeof(void*) == (n), #table "::" #member " is not slot " #n)
// Every member of every table is pointer-sized, so dividing the struct size by sizeof(void*)
// counts slots. One missing or extra placeholder changes the count and stops the build.
#define KINST_WV2_TOTAL(table, n) static_assert(sizeof(table) / sizeof(void*) == (n), #table " does not have " #n " slots")

// On 64-bit, QueryInterface sits at byte offset 0, Release at offset 16 (16 / 8 = 2) and Invoke at
// offset 24 (24 / 8 = 3).
KINST_WV2_SLOT(EnvironmentCompletedHandler::Vtbl, unknown.QueryInterface, 0);
KINST_WV2_SLOT(EnvironmentCompletedHandler::Vtbl, unknown.Release, 2);
KINST_WV2_SLOT(EnvironmentCompletedHandler::Vtbl, Invoke, 3);
KINST_WV2_TOTAL(EnvironmentCompletedHandler::Vtbl, 4);
// The other nine handlers share HandlerVtbl with the one checked slot by slot above, so only their
// totals are asserted.
KINST_WV2_TOTAL(ControllerCompletedHandler::Vtbl, 4);
KINST_WV2_TOTAL(AddScriptCompletedHandler::Vtbl, 4);
KINST_WV2_TOTAL(ExecuteScriptCompletedHandler::Vtbl, 4);
KINST_WV2_TOTAL(WebMessageReceivedHandler::Vtbl, 4);
KINST_WV2_TOTAL(WebResourceRequestedHandler::Vtbl, 4);
KINST_WV2_TOTAL(NavigationStartingHandler::Vtbl, 4);
KINST_WV2_TOTAL(ContentLoadingHandler::Vtbl, 4);
KINST_WV2_TOTAL(NewWindowRequestedHandler::Vtbl, 4);
KINST_WV2_TOTAL(ProcessFailedHandler::Vtbl, 4);

// Every options slot is pinned, since the host builds this table and each of its entries is a real
// function.
KINST_WV2_SLOT(EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3);
KINST_WV2_SLOT(EnvironmentOptionsVtbl, put_AdditionalBrowserArguments, 4);
KINST_WV2_SLOT(EnvironmentOptionsVtbl, get_Language, 5);
KINST_WV2_SLOT(EnvironmentOptionsVtbl, put_Language, 6);
KINST_WV2_SLOT(EnvironmentOptionsVtbl, get_TargetCompatibleBrowserVersion, 7);
KINST_WV2_SLOT(EnvironmentOptionsVtbl, put_TargetCompatibleBrowserVersion, 8);
KINST_WV2_SLOT(EnvironmentOptionsVtbl, get_AllowSingleSignOnUsingOSPrimaryAccount, 9);
KINST_WV2_SLOT(EnvironmentOptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
KINST_WV2_TOTAL(EnvironmentOptionsVtbl, 11);

// These three checks cover every function slot the Environment wrapper calls.
KINST_WV2_SLOT(EnvironmentVtbl, CreateCoreWebView2Controller, 3);
KINST_WV2_SLOT(EnvironmentVtbl, CreateWebResourceResponse, 4);
KINST_WV2_SLOT(EnvironmentVtbl, get_BrowserVersionString, 5);
// Totals also count trailing placeholders: slots 0 to 5 plus the two of
// new_browser_version_available make 8.
KINST_WV2_TOTAL(EnvironmentVtbl, 8);

KINST_WV2_SLOT(ControllerVtbl, get_IsVisible, 3);
KINST_WV2_SLOT(ControllerVtbl, put_IsVisible, 4);
KINST_WV2_SLOT(ControllerVtbl, get_Bounds, 5);
KINST_WV2_SLOT(ControllerVtbl, put_Bounds, 6);
// MoveFocus sits at byte offset 96, and 96 / 8 = 12.
KINST_WV2_SLOT(ControllerVtbl, MoveFocus, 12);
KINST_WV2_SLOT(ControllerVtbl, NotifyParentWindowPositionChanged, 23);
KINST_WV2_SLOT(ControllerVtbl, Close, 24);
KINST_WV2_SLOT(ControllerVtbl, get_CoreWebView2, 25);
// Slots 0 to 25 make 26, so nothing may follow get_CoreWebView2 in ControllerVtbl.
KINST_WV2_TOTAL(ControllerVtbl, 26);

// Slots 26 and 27 confirm that the 23 placeholders exactly cover Controller's slots 3 to 25.
KINST_WV2_SLOT(Controller2Vtbl, get_DefaultBackgroundColor, 26);
KINST_WV2_SLOT(Controller2Vtbl, put_DefaultBackgroundColor, 27);
KINST_WV2_TOTAL(Controller2Vtbl, 28);

KINST_WV2_SLOT(WebViewVtbl, get_Settings, 3);
KINST_WV2_SLOT(WebViewVtbl, get_Source, 4);
KINST_WV2_SLOT(WebViewVtbl, Navigate, 5);
// This holds only if navigate_to_string keeps slot 6 between Navigate and add_NavigationStarting.
KINST_WV2_SLOT(WebViewVtbl, add_NavigationStarting, 7);
KINST_WV2_SLOT(WebViewVtbl, remove_NavigationStarting, 8);
KINST_WV2_SLOT(WebViewVtbl, add_ContentLoading, 9);
KINST_WV2_SLOT(WebViewVtbl, remove_ContentLoading, 10);
// Slot 25 depends on page_events being exactly fourteen wide.
KINST_WV2_SLOT(WebViewVtbl, add_ProcessFailed, 25);
KINST_WV2_SLOT(WebViewVtbl, remove_ProcessFailed, 26);
KINST_WV2_SLOT(WebViewVtbl, AddScriptToExecuteOnDocumentCreated, 27);
KINST_WV2_SLOT(WebViewVtbl, ExecuteScript, 29);
KINST_WV2_SLOT(WebViewVtbl, PostWebMessageAsJson, 32);
KINST_WV2_SLOT(WebViewVtbl, PostWebMessageAsString, 33);
KINST_WV2_SLOT(WebViewVtbl, add_WebMessageReceived, 34);
KINST_WV2_SLOT(WebViewVtbl, remove_WebMessageReceived, 35);
// Slot 44 depends on devtools_and_history being exactly eight wide.
KINST_WV2_SLOT(WebViewVtbl, add_NewWindowRequested, 44);
KINST_WV2_SLOT(WebViewVtbl, remove_NewWindowRequested, 45);
// Slot 55 depends on title_host_objects_full_screen being exactly nine wide.
KINST_WV2_SLOT(WebViewVtbl, add_WebResourceRequested, 55);
KINST_WV2_SLOT(WebViewVtbl, remove_WebResourceRequested, 56);
KINST_WV2_SLOT(WebViewVtbl, AddWebResourceRequestedFilter, 57);
KINST_WV2_SLOT(WebViewVtbl, RemoveWebResourceRequestedFilter, 58);
// Slots 0 to 58 are 59 entries, and window_close_requested adds 2, making 61.
KINST_WV2_TOTAL(WebViewVtbl, 61);

KINST_WV2_SLOT(SettingsVtbl, get_IsScriptEnabled, 3);
KINST_WV2_SLOT(SettingsVtbl, put_IsScriptEnabled, 4);
KINST_WV2_SLOT(SettingsVtbl, put_IsWebMessageEnabled, 6);
KINST_WV2_SLOT(SettingsVtbl, put_AreDefaultScriptDialogsEnabled, 8);
KINST_WV2_SLOT(SettingsVtbl, put_IsStatusBarEnabled, 10);
KINST_WV2_SLOT(SettingsVtbl, put_AreDevToolsEnabled, 12);
KINST_WV2_SLOT(SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);
KINST_WV2_SLOT(SettingsVtbl, put_AreHostObjectsAllowed, 16);
KINST_WV2_SLOT(SettingsVtbl, put_IsZoomControlEnabled, 18);
// The getter at 19 checks that the getter-before-setter order holds up to the last pair.
KINST_WV2_SLOT(SettingsVtbl, get_IsBuiltInErrorPageEnabled, 19);
KINST_WV2_SLOT(SettingsVtbl, put_IsBuiltInErrorPageEnabled, 20);
// The total is 3 + 9 × 2 = 21.
KINST_WV2_TOTAL(SettingsVtbl, 21);

KINST_WV2_SLOT(WebMessageReceivedEventArgsVtbl, get_Source, 3);
KINST_WV2_SLOT(WebMessageReceivedEventArgsVtbl, get_WebMessageAsJson, 4);
KINST_WV2_SLOT(WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5);
// The table ends right after TryGetWebMessageAsString at slot 5.
KINST_WV2_TOTAL(WebMessageReceivedEventArgsVtbl, 6);

KINST_WV2_SLOT(WebResourceRequestedEventArgsVtbl, get_Request, 3);
KINST_WV2_SLOT(WebResourceRequestedEventArgsVtbl, get_Response, 4);
KINST_WV2_SLOT(WebResourceRequestedEventArgsVtbl, put_Response, 5);
// Slot 7 holds only if get_deferral keeps slot 6.
KINST_WV2_SLOT(WebResourceRequestedEventArgsVtbl, get_ResourceContext, 7);
KINST_WV2_TOTAL(WebResourceRequestedEventArgsVtbl, 8);

KINST_WV2_SLOT(WebResourceRequestVtbl, get_Uri, 3);
KINST_WV2_SLOT(WebResourceRequestVtbl, get_Method, 5);
// The total of 10 includes the content pair and get_headers after get_Method.
KINST_WV2_TOTAL(WebResourceRequestVtbl, 10);

// No slot of this table is called, so only its total is pinned.
KINST_WV2_TOTAL(WebResourceResponseVtbl, 10);

KINST_WV2_SLOT(NavigationStartingEventArgsVtbl, get_Uri, 3);
KINST_WV2_SLOT(NavigationStartingEventArgsVtbl, get_Cancel, 7);
KINST_WV2_SLOT(NavigationStartingEventArgsVtbl, put_Cancel, 8);
// The three placeholders at 4 to 6 put get_Cancel on 7, and navigation_id brings the total to 10.
KINST_WV2_TOTAL(NavigationStartingEventArgsVtbl, 10);

KINST_WV2_SLOT(NewWindowRequestedEventArgsVtbl, get_Uri, 3);
KINST_WV2_SLOT(NewWindowRequestedEventArgsVtbl, put_Handled, 6);
KINST_WV2_SLOT(NewWindowRequestedEventArgsVtbl, get_Handled, 7);
// The total of 11 includes the three trailing placeholders after get_Handled.
KINST_WV2_TOTAL(NewWindowRequestedEventArgsVtbl, 11);

#undef KINST_WV2_SLOT
#undef KINST_WV2_TOTAL

}  // namespace kinst::wv2

#endif  // _WIN32
