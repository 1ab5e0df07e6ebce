// The WebView2 window's plain logic: the header block handed to the runtime
// with each page response, and the window's sizes at a display scale.
#include "shell/webview2_page.h"

#include <gtest/gtest.h>

#include "shell/webview.h"

namespace kinst::shell {
namespace {

TEST(WebView2Page, HeaderBlockIsCrlfSeparatedAndCannotBeSplit) {
  PageResponse page{200,
                    {{"Content-Type", "text/html"},
                     {"Content-Security-Policy", "default-src 'self'; style-src 'nonce-abc'"},
                     {"X-Content-Type-Options", "nosniff"}},
                    ""};
  EXPECT_EQ(response_header_lines(page),
            "Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'; style-src 'nonce-abc'\r\n"
            "X-Content-Type-Options: nosniff");
  // A line break inside a value never makes a header of its own.
  PageResponse odd{404, {{"Content-Type", "text/plain\r\nSet-Cookie: x=1"}}, ""};
  EXPECT_EQ(response_header_lines(odd), "Content-Type: text/plainSet-Cookie: x=1");
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(500), "Internal Server Error");
}

TEST(WebView2Page, WindowSizesFollowTheDisplayScale) {
  const WindowConfig config;
  struct Case {
    unsigned dpi;
    int width, height, min_width, min_height;
  };
  for (const Case& c : {Case{96, 1180, 820, 900, 620}, Case{120, 1475, 1025, 1125, 775},
                        Case{144, 1770, 1230, 1350, 930}, Case{192, 2360, 1640, 1800, 1240}}) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(scaled_to_dpi(config.width, c.dpi), c.width);
    EXPECT_EQ(scaled_to_dpi(config.height, c.dpi), c.height);
    EXPECT_EQ(scaled_to_dpi(config.min_width, c.dpi), c.min_width);
    EXPECT_EQ(scaled_to_dpi(config.min_height, c.dpi), c.min_height);
  }
}

}  // namespace
}  // namespace kinst::shell
