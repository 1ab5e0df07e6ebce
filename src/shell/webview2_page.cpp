// The WebView2 window's page-serving details that need no Windows call.
#include "shell/webview2_page.h"

namespace kinst::shell {

namespace {

void append_clean(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
}

}  // namespace

std::string response_header_lines(const PageResponse& response) {
  std::string lines;
  for (const auto& [name, value] : response.headers) {
    // The separator goes only between lines, so the block has no trailing CRLF, and a response
    // without headers gives an empty string.
    if (!lines.empty()) lines += "\r\n";
    append_clean(lines, name);
    lines += ": ";
    append_clean(lines, value);
  }
  return lines;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      // Any other status gets an empty phrase.
      return "";
  }
}

int scaled_to_dpi(int logical, unsigned dpi) {
  // Adding 48, half of 96, rounds to nearest: 100 at 144 dpi gives (14400 + 48) / 96 = 150. The
  // long long product keeps large values from overflowing int.
  return static_cast<int>((static_cast<long long>(logical) * dpi + 48) / 96);
}

}  // namespace kinst::shell
