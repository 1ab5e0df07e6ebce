// Starting the WebView2 runtime without the SDK's loader: load its DLL by
// absolute path, hand its entry point an options object with the browser
// arguments, and pass the environment it creates on to the window.
#include <windows.h>

#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "shell/webview2_runtime.h"

namespace kinst::shell {
namespace {

using wv2::ComRef;
using wv2::hresult_text;

// What the runtime reads before it starts the browser: the browser arguments,
// and the runtime version the declared interfaces belong to; the rest keeps
// the defaults (no language, no single sign-on).  Asked for any later options
// interface it answers E_NOINTERFACE, as an old host would.
class Options final : public wv2::ComObject<Options, wv2::EnvironmentOptions> {
 public:
  explicit Options(std::wstring arguments)
      : ComObject(&kTable), arguments_(std::move(arguments)), target_version_(wv2::kTargetCompatibleBrowserVersion) {}

 private:
  static HRESULT give(std::wstring_view value, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = wv2::co_task_string(value);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT keep(std::wstring& slot, LPCWSTR value) {
    slot = value ? value : L"";
    return S_OK;
  }

  static const wv2::EnvironmentOptionsVtbl kTable;
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
  BOOL single_sign_on_ = FALSE;
};

const wv2::EnvironmentOptionsVtbl Options::kTable{
    Options::unknown_slots(),
    [](wv2::EnvironmentOptions* self, LPWSTR* out) -> HRESULT { return give(of(self).arguments_, out); },
    [](wv2::EnvironmentOptions* self, LPCWSTR value) -> HRESULT { return keep(of(self).arguments_, value); },
    [](wv2::EnvironmentOptions* self, LPWSTR* out) -> HRESULT { return give(of(self).language_, out); },
    [](wv2::EnvironmentOptions* self, LPCWSTR value) -> HRESULT { return keep(of(self).language_, value); },
    [](wv2::EnvironmentOptions* self, LPWSTR* out) -> HRESULT { return give(of(self).target_version_, out); },
    [](wv2::EnvironmentOptions* self, LPCWSTR value) -> HRESULT { return keep(of(self).target_version_, value); },
    [](wv2::EnvironmentOptions* self, BOOL* out) -> HRESULT {
      if (!out) return E_POINTER;
      *out = of(self).single_sign_on_;
      return S_OK;
    },
    [](wv2::EnvironmentOptions* self, BOOL value) -> HRESULT {
      of(self).single_sign_on_ = value;
      return S_OK;
    },
};

// The options object the entry point receives.
ComRef<wv2::EnvironmentOptions> make_environment_options(std::string_view browser_arguments) {
  return wv2::make_com<Options>(widen(browser_arguments));
}

// Loads the runtime's DLL by its absolute path (its own folder and the system
// folder are searched for what it needs, never the installer's folder, the
// current folder or PATH) and finds the entry point.  The module stays
// loaded: what it makes lives until the process ends.
std::expected<wv2::EntryPoint, std::string> load_webview2_runtime(const WebView2Runtime& runtime) {
  // Never a bare name or a relative path: only the file the lookup found.
  if (!runtime.dll.is_absolute()) return std::unexpected(std::string("the web-view runtime's path is not absolute"));
  // What it needs comes from its own folder and the system folder; the
  // default directories would add the installer's folder (Downloads).
  HMODULE module = ::LoadLibraryExW(runtime.dll.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    return std::unexpected("cannot load " + path_to_utf8(runtime.dll) + ": error " +
                           std::to_string(::GetLastError()));
  }
  auto entry = reinterpret_cast<wv2::EntryPoint>(
      reinterpret_cast<void*>(::GetProcAddress(module, wv2::kEntryPointName)));
  if (!entry) return std::unexpected(path_to_utf8(runtime.dll) + " has no " + wv2::kEntryPointName);
  return entry;
}

}  // namespace

std::optional<std::string> webview2_runtime_version(const Env& env, const RuntimeLookupSystem& system) {
  auto runtime = find_webview2_runtime(env, system);
  if (!runtime || !load_webview2_runtime(*runtime)) return std::nullopt;
  return runtime->version;
}

std::expected<void, std::string> create_webview2_environment(const WebView2Runtime& runtime,
                                                             const EnvironmentRequest& request,
                                                             EnvironmentReady ready) {
  if (!request.user_data_folder.is_absolute()) {
    return std::unexpected(std::string("the web view's profile folder is not an absolute path"));
  }
  auto entry = load_webview2_runtime(runtime);
  if (!entry) return std::unexpected(entry.error());

  auto options = make_environment_options(request.browser_arguments);
  auto handler = wv2::callback<wv2::EnvironmentCompletedHandler>(
      [ready = std::move(ready)](HRESULT result, wv2::Environment* created) -> HRESULT {
        if (FAILED(result) || !created) {
          ready(std::unexpected("the web-view runtime could not start: " +
                                hresult_text(FAILED(result) ? result : E_POINTER)));
          return S_OK;
        }
        auto environment = wv2::query<wv2::Environment>(created);
        if (!environment) {
          ready(std::unexpected(std::string("the web-view runtime's environment has no known interface")));
          return S_OK;
        }
        ready(std::move(environment));
        return S_OK;
      });
  auto kind = runtime.source == RuntimeSource::fixed_folder ? wv2::RuntimeKind::fixed_version
                                                            : wv2::RuntimeKind::installed;
  HRESULT hr = (*entry)(true, kind, request.user_data_folder.c_str(), wv2::as_unknown(options.get()), handler.get());
  if (FAILED(hr)) return std::unexpected("the web-view runtime refused to start: " + hresult_text(hr));
  return {};
}

}  // namespace kinst::shell
