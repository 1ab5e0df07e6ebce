// Reading the published Hermes version; see published_version.h.
#include "installer/hermes/published_version.h"

#include "support/unicode_space.h"

namespace kinst::hermes {

namespace {

// A pyproject.toml is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxPyprojectBytes = 1024 * 1024;

// Removes every leading and every trailing double or single quote, not one matched pair, so '1.2',
// "1.2 and "'1.2'" all give 1.2; a value made only of quotes becomes empty.
std::string_view strip_quotes(std::string_view value) {
  const auto is_quote = [](char c) { return c == '"' || c == '\''; };
  while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  return value;
}

}  // namespace

// Walks the text one line at a time, split on line feeds. The last line needs no trailing line
// feed.
std::optional<std::string> read_pyproject_version(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no further line feed, the rest of the text is this line, and the loop ends after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Drops the carriage return of CRLF text, so those files read like LF ones.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim_unicode_space(line.substr(0, equals)) != "version") continue;
    const std::string_view value = strip_quotes(trim_unicode_space(line.substr(equals + 1)));
    // An empty value such as version = "" goes on to later lines instead of ending the search.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> fetch_published_hermes_version(const std::string& url,
                                                          const http::TransportSettings& transport,
                                                          std::chrono::milliseconds timeout) {
  http::ClientOptions options;
  options.total_timeout = timeout;
  auto client = http::Client::create(options, transport);
  if (!client) return std::nullopt;
  // The size cap goes to the request itself. A body over it gives no response, so nothing is
  // returned.
  auto response = client->get(url, {}, kMaxPyprojectBytes);
  if (!response) return std::nullopt;
  return read_pyproject_version(response->body);
}

}  // namespace kinst::hermes
