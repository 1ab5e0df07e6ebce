// The current user's proxy settings through WinHTTP, which reads them as the
// system's own programs do.  winhttp.dll is not a KnownDLL: it is loaded at
// run time from the system folder, never imported.
#include "platform/user_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <mutex>

#include "platform/system_library.h"
#include "platform/wide_text.h"

namespace kinst::os {
namespace {

using GetIEProxyConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
using Open = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using SetTimeouts = BOOL(WINAPI*)(HINTERNET, int, int, int, int);
using GetProxyForUrl = BOOL(WINAPI*)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO*);

// The time an automatic configuration script may take to arrive.
constexpr int kScriptTimeoutMs = 10000;

struct WinHttp {
  GetIEProxyConfig get_ie_proxy_config = nullptr;
  Open open = nullptr;
  SetTimeouts set_timeouts = nullptr;
  GetProxyForUrl get_proxy_for_url = nullptr;
  // One session for the automatic configuration: WinHTTP keeps the script
  // it fetched there for later addresses.  Guarded by `mutex`.
  HINTERNET session = nullptr;
  std::mutex mutex;
};

WinHttp& winhttp() {
  static WinHttp* api = [] {
    auto* made = new WinHttp;  // kept for the life of the process
    void* module = load_system_library("winhttp.dll");
    made->get_ie_proxy_config =
        system_entry_point<GetIEProxyConfig>(module, "WinHttpGetIEProxyConfigForCurrentUser");
    made->open = system_entry_point<Open>(module, "WinHttpOpen");
    made->set_timeouts = system_entry_point<SetTimeouts>(module, "WinHttpSetTimeouts");
    made->get_proxy_for_url = system_entry_point<GetProxyForUrl>(module, "WinHttpGetProxyForUrl");
    return made;
  }();
  return *api;
}

// Takes a string WinHTTP handed over, which the caller frees.
std::string take(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  ::GlobalFree(text);
  return out;
}

std::optional<UserProxySettings> read_settings() {
  WinHttp& api = winhttp();
  if (api.get_ie_proxy_config == nullptr) return std::nullopt;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!api.get_ie_proxy_config(&config)) return std::nullopt;
  UserProxySettings settings;
  settings.auto_detect = config.fAutoDetect != FALSE;
  settings.auto_config_url = take(config.lpszAutoConfigUrl);
  settings.proxy = take(config.lpszProxy);
  settings.bypass = take(config.lpszProxyBypass);
  return settings;
}

std::optional<std::string> resolve_automatic(std::string_view url, const UserProxySettings& settings) {
  WinHttp& api = winhttp();
  if (api.open == nullptr || api.get_proxy_for_url == nullptr) return std::nullopt;
  std::lock_guard lock(api.mutex);
  if (api.session == nullptr) {
    api.session = api.open(L"Kestrune Installer", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (api.session == nullptr) return std::nullopt;
    if (api.set_timeouts) {
      (void)api.set_timeouts(api.session, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs);
    }
  }
  const std::wstring script = widen(settings.auto_config_url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  const std::wstring address = widen(url);
  WINHTTP_PROXY_INFO info{};
  if (!api.get_proxy_for_url(api.session, address.c_str(), &options, &info)) return std::nullopt;
  std::string proxy = take(info.lpszProxy);
  (void)take(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::string();
  return proxy;
}

}  // namespace

http::ProxyChooser user_proxy_chooser(Env env) {
  return [env = std::move(env)](std::string_view url) {
    return choose_user_proxy(url, env, UserProxySource{read_settings, resolve_automatic});
  };
}

}  // namespace kinst::os
