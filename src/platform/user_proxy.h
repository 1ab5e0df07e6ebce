// The proxy a request of the installer's own goes through.
//
// On Windows the user sets a proxy once for the whole system (the Internet
// Options, which proxy tools switch on for them) and expects every program to
// use it; libcurl there reads only the proxy variables of the environment.
// The chooser made here applies, for each address: loopback never through a
// proxy; a proxy named by the environment for the address's scheme left to
// libcurl, as curl's users expect; otherwise the user's settings as WinHTTP
// reports them: an automatic configuration (detection or a script) resolved
// for the address, a fixed proxy with its bypass list, or none.  Elsewhere
// the chooser is empty and libcurl's own environment handling stays.
//
// The rules are plain text work and live here for every system, so they are
// tested everywhere; only reading the settings and running the automatic
// configuration are Windows calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "support/http_client.h"

namespace kinst::os {

// The current user's proxy configuration, as the system keeps it.
struct UserProxySettings {
  bool auto_detect = false;
  std::string auto_config_url;
  // "host:port", or per scheme: "http=host:port;https=host:port;socks=host:port".
  std::string proxy;
  // ";"-separated host patterns with "*" wildcards, "<local>" among them.
  std::string bypass;
};

// Where the settings come from.  `read` answers nothing when they cannot be
// read; `resolve_automatic` runs the automatic configuration for one address
// and answers the proxy list it chose (empty: none), or nothing when the
// script could not be found, fetched or run.
struct UserProxySource {
  std::function<std::optional<UserProxySettings>()> read;
  std::function<std::optional<std::string>(std::string_view url, const UserProxySettings&)> resolve_automatic;
};

// The route of one request under the rules above.
http::ProxyRoute choose_user_proxy(std::string_view url, const Env& env, const UserProxySource& source);

// The chooser of the product: the rules over the system's own settings on
// Windows; empty elsewhere.  `env` is read for the proxy variables.
http::ProxyChooser user_proxy_chooser(Env env);

// ---------------------------------------------------------------- rules

// "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6 loopback address.
bool is_loopback_host(std::string_view host);

// The proxy of a list for the scheme, as an address libcurl takes: the
// scheme's own entry, else the first entry for every scheme, else a SOCKS
// entry; a port left out is 80 (1080 for SOCKS).  Nothing when the list has
// none for the scheme.
std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme);

// True when an entry of the bypass list matches the address: "<local>" a
// host without a dot, any other a host pattern ("*" matches any run of
// characters, letter case ignored), optionally with a scheme before "://"
// and a port after ":" that must match as well.
bool bypassed(std::string_view bypass_list, const http::AddressParts& address);

}  // namespace kinst::os
