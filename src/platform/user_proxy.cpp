// The proxy rules of the installer's own requests, for every system (see
// user_proxy.h).
#include "platform/user_proxy.h"
#include "support/case_fold.h"

#include <cstddef>
#include <vector>

namespace kinst::os {
namespace {

// Blanks count as separators too, so "a; b" gives the two entries "a" and "b".
bool is_separator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The non-empty pieces of a list separated by ";" or white space.
std::vector<std::string_view> list_entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_separator(list[i])) ++i;
    const std::size_t start = i;
    while (i < list.size() && !is_separator(list[i])) ++i;
    // Only non-empty runs are kept, so doubled or trailing separators add nothing: " a;;b " gives
    // "a" and "b".
    if (i > start) entries.push_back(list.substr(start, i - start));
  }
  return entries;
}

// "*" matches any run of characters; letter case is ignored.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  // `star` is the pattern position of the last "*" seen and `resume` the text position that star
  // has absorbed up to; npos means no star yet, so a mismatch fails at once.
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Backtracking: the last star swallows one more character and matching restarts just after
      // it. For "*b" against "ab", 'b' fails against 'a', then t becomes 1 and 'b' matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end of the pattern match empty text, so "abc*" matches "abc".
  return p == pattern.size();
}

bool all_digits(std::string_view text) {
  // Empty text is refused, so an empty dotted part such as the one in "127..1" fails the loopback
  // check.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The proxy address of one list entry's value, with its scheme and port.
std::string proxy_address(std::string_view value, bool socks) {
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  std::string scheme = socks ? "socks4" : "http";
  if (const std::size_t sep = value.find("://"); sep != std::string_view::npos) {
    scheme = ascii_lower(value.substr(0, sep));
    value = value.substr(sep + 3);
  }
  // The port follows the host, after any credentials and IPv6 brackets.
  const std::size_t at = value.rfind('@');
  // The port is looked for after the last "@", so a ":" inside credentials such as
  // "user:pass@host" is not taken for one.
  const std::string_view host_port = at == std::string_view::npos ? value : value.substr(at + 1);
  const std::size_t bracket = host_port.rfind(']');
  const std::size_t colon = host_port.rfind(':');
  // A colon before the closing "]" belongs to an IPv6 address: "[::1]" gets a default port,
  // "[::1]:3128" keeps its own.
  const bool has_port = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  std::string address = scheme + "://" + std::string(value);
  if (!has_port) address += scheme.starts_with("socks") ? ":1080" : ":80";
  return address;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  // One trailing dot is dropped first, so "localhost." and "127.0.0.1." count as loopback.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (ascii_lower(host) == "localhost") return true;
  // Only these two textual forms of the IPv6 loopback are recognised.
  if (host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
  // A dotted IPv4 address whose first number is 127.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t start = 0;
  // Each dotted part is checked, including an empty one after a final dot; "127.1" has only two
  // parts and is refused.
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(start, end - start);
    // The length check comes before stoi, so stoi sees at most three digits and cannot overflow.
    if (!all_digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

namespace {

// True when the environment names a proxy that libcurl uses for the scheme:
// https_proxy or all_proxy for https, http_proxy or all_proxy for http.
bool environment_names_proxy(const Env& env, std::string_view scheme) {
  // The all_proxy names apply whatever the scheme; the scheme-specific names are added below.
  std::vector<std::string> names = {"all_proxy", "ALL_PROXY"};
  if (scheme == "https") {
    names.insert(names.end(), {"https_proxy", "HTTPS_PROXY"});
  } else if (scheme == "http") {
    // libcurl reads the lower-case name only for plain http.
    names.push_back("http_proxy");
  }
  for (const auto& name : names) {
    auto value = env.get(name);
    // A variable set to an empty value counts as not naming a proxy.
    if (value && !value->empty()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme) {
  // The first entry of each kind wins; later duplicates are ignored.
  std::optional<std::string_view> own;
  std::optional<std::string_view> every;
  std::optional<std::string_view> socks;
  for (std::string_view entry : list_entries(list)) {
    const std::size_t eq = entry.find('=');
    const std::size_t sep = entry.find("://");
    // An entry with no "=", or whose "://" comes before its first "=", is a proxy for every scheme
    // rather than a "key=value" pair.
    if (eq == std::string_view::npos || (sep != std::string_view::npos && sep < eq)) {
      if (!every) every = entry;
      continue;
    }
    const std::string key = ascii_lower(entry.substr(0, eq));
    const std::string_view value = entry.substr(eq + 1);
    // An empty value such as "https=" is skipped, so a later entry can still supply that kind.
    if (value.empty()) continue;
    if (key == scheme && !own) own = value;
    if (key == "socks" && !socks) socks = value;
  }
  if (own) return proxy_address(*own, false);
  if (every) return proxy_address(*every, false);
  if (socks) return proxy_address(*socks, true);
  return std::nullopt;
}

bool bypassed(std::string_view bypass_list, const http::AddressParts& address) {
  for (std::string_view entry : list_entries(bypass_list)) {
    if (ascii_lower(entry) == "<local>") {
      // "<local>" covers only hosts with neither a dot nor a colon, so IPv4 and IPv6 literals
      // never match it.
      if (address.host.find('.') == std::string::npos && address.host.find(':') == std::string::npos) return true;
      continue;
    }
    if (const std::size_t sep = entry.find("://"); sep != std::string_view::npos) {
      // A scheme-prefixed entry applies only to addresses of that scheme and is otherwise skipped.
      if (ascii_lower(entry.substr(0, sep)) != address.scheme) continue;
      entry = entry.substr(sep + 3);
    }
    std::string_view host = entry;
    std::optional<std::string_view> port;
    if (entry.starts_with('[')) {
      const std::size_t close = entry.find(']');
      if (close == std::string_view::npos) continue;
      host = entry.substr(1, close - 1);
      // Bracketed IPv6 form: "[fe80::1]:8080" gives host "fe80::1" and port "8080".
      if (entry.substr(close + 1).starts_with(':')) port = entry.substr(close + 2);
    } else if (const std::size_t colon = entry.rfind(':');
               colon != std::string_view::npos && entry.find(':') == colon) {
      host = entry.substr(0, colon);
      port = entry.substr(colon + 1);
    }
    // A missing port or "*" matches any port; otherwise the text must equal the decimal port
    // exactly, so "host:8080" applies only to port 8080.
    if (port && *port != "*" && *port != std::to_string(address.port)) continue;
    if (glob_match(host, address.host)) return true;
  }
  return false;
}

http::ProxyRoute choose_user_proxy(std::string_view url, const Env& env, const UserProxySource& source) {
  const auto address = http::address_parts(url);
  // An address that cannot be parsed is left to libcurl's own handling.
  if (!address) return http::ProxyRoute::library();
  // Loopback is decided before the environment or the system settings are consulted, so it always
  // goes direct.
  if (is_loopback_host(address->host)) return http::ProxyRoute::direct();
  if (environment_names_proxy(env, address->scheme)) return http::ProxyRoute::library();
  // A source with no `read` function is treated like settings that cannot be read.
  const auto settings = source.read ? source.read() : std::nullopt;
  if (!settings) return http::ProxyRoute::library();

  // A list with no entry for the scheme, including the empty list an automatic configuration
  // answers, means going direct.
  const auto route_of = [&](std::string_view list) {
    auto proxy = proxy_for_scheme(list, address->scheme);
    return proxy ? http::ProxyRoute::through(std::move(*proxy)) : http::ProxyRoute::direct();
  };
  // The automatic configuration is tried only when enabled and a resolver is given; the list it
  // answers goes through the same proxy_for_scheme rules, and the bypass list is not applied to
  // it.
  if ((settings->auto_detect || !settings->auto_config_url.empty()) && source.resolve_automatic) {
    if (auto chosen = source.resolve_automatic(url, *settings)) return route_of(*chosen);
    // A script that cannot be had leaves the fixed proxy, as in the
    // browser; with none, the request goes direct.
  }
  // The bypass list applies only on the fixed-proxy path.
  if (bypassed(settings->bypass, *address)) return http::ProxyRoute::direct();
  return route_of(settings->proxy);
}

}  // namespace kinst::os
