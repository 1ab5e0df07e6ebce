// The window and web-view host: the fixed configuration of the one window
// and the interface every host backend (WebKitGTK here, WebView2 on
// Windows) implements.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app.h"
#include "shell/assets.h"

namespace kinst::shell {

struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Kestrune Installer";
  std::string_view page = "index.html";
  int width = 1180;  // logical pixels
  int height = 820;
  int min_width = 900;
  int min_height = 620;
  bool centred = true;
  bool resizable = true;
  Rgba background{13, 16, 22, 255};
  // Handed to the WebView2 browser process, and nothing else: drawing
  // through ANGLE on the SwiftShader software renderer (no usable graphics
  // driver needed) and three Edge features off.  WebKitGTK has no use for it.
  std::string_view browser_arguments =
      "--use-gl=angle --use-angle=swiftshader --enable-unsafe-swiftshader "
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
};

// The application identifier; the web view's persistent profile lives in a
// folder named after it, under the user's data folder.
inline constexpr std::string_view kApplicationId = "com.kestrune.installer";

// Everything the host needs to show the page, built once at start-up.
struct AppContext {
  WindowConfig window;
  AssetSet assets;
};

using CommandHandler = std::function<bool(AppHandle&, Call)>;

// Observers a test build may attach; the installer leaves them empty.
struct HostHooks {
  // After a batch of answers and events has run in the page.
  std::function<void(const Json& batch)> delivered;
  // A script run in every page after the bridge, at document start (a test
  // build's driver); the installer runs none.
  std::string page_script;
};

class WebviewHost {
 public:
  virtual ~WebviewHost() = default;
  // Creates the event loop, the window and its web view, which starts
  // loading the page.  `on_destroyed` runs when the window is destroyed.
  virtual std::expected<void, std::string> build(AppContext context, CommandHandler handler,
                                                 std::function<void()> on_destroyed, HostHooks hooks) = 0;
  // Serves the event loop on this thread until the process ends.
  virtual void run_event_loop() = 0;
};

// Implemented by the backend the executable is linked with.
WebviewHost& webview_host();
// What the web view needs in the process before any other thread exists
// (WebView2: the background its browser process shows before the first
// paint); called once by the entry.
void prepare_process_for_web_view();
// The web-view runtime's version, or nothing when it cannot be used.
std::optional<std::string> runtime_version();
// A modal error box (standard error when no display can be opened).
void show_error_box(std::string_view text, std::string_view caption);

}  // namespace kinst::shell
