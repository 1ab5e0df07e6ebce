// What a test asks of the fake web-view runtime besides its entry point: the
// journal of every call the host made, hooks that raise the runtime's events,
// and failures to inject.  The functions are exported by the fake
// EmbeddedBrowserWebView.dll under these names; a test finds them with
// GetProcAddress in the module the host loaded.  A hook only queues its
// event: it fires on the thread that created the environment, once that
// thread pumps messages, as the real runtime's events do.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace kinst::fake_wv2 {

// The page posts a message.  `text` is what TryGetWebMessageAsString gives
// (null: the message is not a string).
using FireWebMessage = void (*)(const wchar_t* source, const wchar_t* json, const wchar_t* text);
// A top-level navigation asks to start; "Navigate" raises it by itself.
using FireNavigationStarting = void (*)(const wchar_t* uri);
// The page asks for a new window (window.open, a target="_blank" link).
using FireNewWindowRequested = void (*)(const wchar_t* uri);
// The page asks for a resource; only requests that match a filter the host
// added reach the host.
using FireWebResourceRequested = void (*)(const wchar_t* uri, const wchar_t* method);
// The page's process ended.
using FireProcessFailed = void (*)();
// The next call of `step` fails with `result`: "entry" (the entry point
// itself), "environment" (its completion), "controller" (its completion),
// "controller2" (the controller's query for ICoreWebView2Controller2, as on
// a runtime older than that interface).
using FailNext = void (*)(const char* step, HRESULT result);
// Every record so far as a JSON array (UTF-8), valid until the next call.
// A record with an "error" key is a mistake of the host's that the real
// runtime would not forgive, such as closing the controller or destroying
// its parent window inside one of the runtime's own events.
using Journal = const char* (*)();
// Objects of the fake still alive: environments, controllers, web views,
// settings, event arguments, requests and responses.
using LiveObjects = long (*)();
// Forgets the journal and the armed failures.
using Reset = void (*)();

// In a program a test starts (the installer itself), the fake is steered
// through its environment: the journal is kept in the file named by the
// first variable, and the page posts the texts of the JSON array in the
// second once its first document has loaded.
inline constexpr const char* kJournalFileVariable = "KINST_FAKE_WV2_JOURNAL";
inline constexpr const char* kOnLoadVariable = "KINST_FAKE_WV2_ON_LOAD";

inline constexpr const char* kFireWebMessage = "fake_wv2_fire_web_message";
inline constexpr const char* kFireNavigationStarting = "fake_wv2_fire_navigation_starting";
inline constexpr const char* kFireNewWindowRequested = "fake_wv2_fire_new_window_requested";
inline constexpr const char* kFireWebResourceRequested = "fake_wv2_fire_web_resource_requested";
inline constexpr const char* kFireProcessFailed = "fake_wv2_fire_process_failed";
inline constexpr const char* kFailNext = "fake_wv2_fail_next";
inline constexpr const char* kJournal = "fake_wv2_journal";
inline constexpr const char* kLiveObjects = "fake_wv2_live_objects";
inline constexpr const char* kReset = "fake_wv2_reset";

}  // namespace kinst::fake_wv2

#endif  // _WIN32
