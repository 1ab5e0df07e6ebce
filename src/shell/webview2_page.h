// What the WebView2 window needs beyond the page session, as plain logic that
// every system can test: the page's own https origin, the header block the
// runtime takes with a response, and the window's sizes at a display scale.
#pragma once

#include <string>
#include <string_view>

#include "shell/bridge.h"
#include "shell/page_session.h"

namespace kinst::shell {

// The runtime answers this host's requests only through WebResourceRequested,
// so nothing is ever fetched from the network under this name; the page posts
// through the runtime's own channel.
inline constexpr PageSite kWebView2Site{"https://kinst.localhost", "window.chrome.webview"};

// The response headers as the runtime takes them: "Name: value" lines
// separated by CRLF.  A line break inside a name or value would start a
// header of its own, so any there is dropped.
std::string response_header_lines(const PageResponse& response);

// The reason phrase sent with a status the page session answers.
std::string_view reason_phrase(int status);

// Logical pixels at a display's dots per inch (96 is 100 %), rounded.
int scaled_to_dpi(int logical, unsigned dpi);

}  // namespace kinst::shell
