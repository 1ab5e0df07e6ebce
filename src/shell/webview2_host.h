// The Windows window host: a Win32 window with a WebView2 controller in it,
// serving the page from the carried assets on the app's own https origin.
// The installer uses the one webview_host() makes from the process
// environment; tests make their own with an environment that points at a
// fake runtime.
#pragma once

#ifdef _WIN32

#include <memory>

#include "platform/env.h"
#include "shell/webview.h"

namespace kinst::shell {

// The class of the installer's top-level window.
inline constexpr const wchar_t* kWebView2WindowClass = L"KestruneInstallerWindow";

// `env` is where the runtime and the profile folder are looked up.
std::unique_ptr<WebviewHost> make_webview2_host(Env env);

}  // namespace kinst::shell

#endif  // _WIN32
