// Finding and starting the WebView2 runtime without the SDK's loader.  The
// lookup (a fixed-version folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// then the installed runtime as its updater records it) is plain logic over
// the environment, the registry and the disk, so it is tested on every
// system; loading the runtime and calling its entry point exist on Windows
// only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/system.h"

#ifdef _WIN32
#include "shell/webview2_com.h"
#endif

namespace kinst::shell {

inline constexpr std::string_view kRuntimeFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The runtime's client id with its updater; its keys live under
// Software\Microsoft\EdgeUpdate.
inline constexpr std::string_view kRuntimeClientStateKey =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view kRuntimeClientsKey =
    "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The documented variable the runtime reads, when its browser process
// starts, for the web view's background before the first paint; older
// runtimes have no other way to take it.  Its value: alpha, red, green and
// blue as eight hexadecimal digits ("FF0D1016").
inline constexpr std::string_view kBackgroundColourVariable = "WEBVIEW2_DEFAULT_BACKGROUND_COLOR";
std::string background_colour_value(std::uint8_t alpha, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

enum class RuntimeSource {
  fixed_folder,  // named by the environment variable
  installed,     // the Evergreen runtime, found through the registry
};

struct WebView2Runtime {
  std::filesystem::path dll;  // absolute; the file exists
  RuntimeSource source;
  // The installed runtime's version; for a fixed folder, the folder's name.
  std::string version;
  bool operator==(const WebView2Runtime&) const = default;
};

// What the lookup reads besides the environment; tests replace both.
struct RuntimeLookupSystem {
  std::function<std::optional<std::string>(os::RegistryRoot, std::string_view key, std::string_view value)>
      registry_string = os::read_registry_string;
  std::function<bool(const std::filesystem::path&)> is_file;  // empty: the real disk
};

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
std::filesystem::path runtime_dll_in(const std::filesystem::path& runtime_folder);

// The runtime the window would use, or nothing.  Only an absolute folder whose
// DLL exists counts; a candidate that fails is passed over for the next:
// the environment variable, then per user and then per machine the
// ClientState value "EBWebView" (the versioned runtime folder) and the
// Clients values "location" and "pv" ("" or "0.0.0.0": not installed).
std::optional<WebView2Runtime> find_webview2_runtime(const Env& env, const RuntimeLookupSystem& system = {});

// Where the web view keeps its profile: the local application-data folder,
// then a folder named after the application, then "EBWebView".  An error when
// that folder would not be absolute.
std::expected<std::filesystem::path, std::string> webview2_user_data_folder(const Env& env);

#ifdef _WIN32

struct EnvironmentRequest {
  std::filesystem::path user_data_folder;  // absolute
  std::string browser_arguments;
};

// For the start-up guarantee: the version of the runtime the window would
// use, when its DLL loads and has the entry point; nothing otherwise, so a
// broken runtime is treated as a missing one.
std::optional<std::string> webview2_runtime_version(const Env& env, const RuntimeLookupSystem& system = {});

using EnvironmentReady = std::function<void(std::expected<wv2::ComRef<wv2::Environment>, std::string> environment)>;

// Loads the runtime and calls its entry point with an options object carrying
// the browser arguments.  `ready` runs later, on
// this thread while it pumps messages (COM must be initialised here as a
// single-threaded apartment).  An error when the runtime could not even be
// asked; `ready` is not called then.
std::expected<void, std::string> create_webview2_environment(const WebView2Runtime& runtime,
                                                             const EnvironmentRequest& request,
                                                             EnvironmentReady ready);

#endif  // _WIN32

}  // namespace kinst::shell
