// The WebView2 runtime lookup: which DLL the window would load, and where
// its profile lives.  No Windows call here; the registry and the disk come in
// through RuntimeLookupSystem.
#include "shell/webview2_runtime.h"


#include "platform/folders.h"
#include "platform/files.h"
#include "platform/home_folder.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "shell/webview.h"
#include "shell/webview2_guarantee.h"

namespace kinst::shell {
namespace {

namespace fs = std::filesystem;

// The last named component: a folder given with a trailing separator still
// has its own name.
std::string folder_name(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  return path_to_utf8(name);
}

class Lookup {
 public:
  Lookup(const Env& env, const RuntimeLookupSystem& system) : env_(env), system_(system) {}

  std::optional<WebView2Runtime> run() {
    if (auto folder = env_.get(kRuntimeFolderVariable); folder && !folder->empty()) {
      fs::path path = path_from_utf8(*folder);
      if (auto found = accept(path, RuntimeSource::fixed_folder, folder_name(path))) return found;
    }
    // A runtime installed for this user alone comes before the machine's.
    for (auto root : {os::RegistryRoot::current_user, os::RegistryRoot::local_machine_32}) {
      if (auto found = from_client_state(root)) return found;
      if (auto found = from_clients(root)) return found;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> registry(os::RegistryRoot root, std::string_view key, std::string_view value) const {
    if (!system_.registry_string) return std::nullopt;
    return system_.registry_string(root, key, value);
  }

  bool is_file(const fs::path& path) const {
    return system_.is_file ? system_.is_file(path) : os::is_regular_file(path);
  }

  std::optional<WebView2Runtime> accept(const fs::path& folder, RuntimeSource source, std::string version) const {
    // A relative folder would be read against whatever the current folder
    // happens to be: never load a runtime from there.
    if (!folder.is_absolute()) return std::nullopt;
    fs::path dll = runtime_dll_in(folder);
    if (!is_file(dll)) return std::nullopt;
    return WebView2Runtime{std::move(dll), source, std::move(version)};
  }

  // The versioned runtime folder the updater last installed.
  std::optional<WebView2Runtime> from_client_state(os::RegistryRoot root) const {
    auto folder = registry(root, kRuntimeClientStateKey, "EBWebView");
    if (!folder || folder->empty()) return std::nullopt;
    fs::path path = path_from_utf8(*folder);
    std::string version = folder_name(path);
    if (!runtime_version_usable(version)) return std::nullopt;
    return accept(path, RuntimeSource::installed, std::move(version));
  }

  // The installation folder and the version installed in it.
  std::optional<WebView2Runtime> from_clients(os::RegistryRoot root) const {
    auto version = registry(root, kRuntimeClientsKey, "pv");
    if (!runtime_version_usable(version)) return std::nullopt;
    auto location = registry(root, kRuntimeClientsKey, "location");
    if (!location || location->empty()) return std::nullopt;
    return accept(path_from_utf8(*location) / path_from_utf8(*version), RuntimeSource::installed, *version);
  }

  const Env& env_;
  const RuntimeLookupSystem& system_;
};

}  // namespace

std::string background_colour_value(std::uint8_t alpha, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t part : {alpha, red, green, blue}) {
    out.push_back(kDigits[part >> 4]);
    out.push_back(kDigits[part & 0xF]);
  }
  return out;
}

fs::path runtime_dll_in(const fs::path& runtime_folder) {
  return runtime_folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

std::optional<WebView2Runtime> find_webview2_runtime(const Env& env, const RuntimeLookupSystem& system) {
  return Lookup(env, system).run();
}

std::expected<fs::path, std::string> webview2_user_data_folder(const Env& env) {
  const auto home = profile_home(env);
  fs::path folder = local_app_data_dir(home ? path_from_utf8(*home) : fs::path(), env) /
                    path_from_utf8(kApplicationId) / "EBWebView";
  if (!folder.is_absolute()) {
    return std::unexpected("the web view's profile folder is not an absolute path: " + path_to_utf8(folder));
  }
  return folder;
}

}  // namespace kinst::shell
