// A small HTTP client on libcurl: GET or POST with per-request headers, a
// total time limit that covers the body, bounded redirects, and bodies either
// returned whole (small answers) or handed piece by piece to a sink; and a
// POST that asks only for the answer's status.
// Certificates are always verified; only the trust anchors can be changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinst::http {

struct ClientOptions {
  // Connecting, sending, the answer's headers and its whole body together.
  std::chrono::milliseconds total_timeout = std::chrono::seconds(900);
  // Name lookup, TCP and TLS handshakes of each connection; 0 keeps the
  // library's own bound.
  std::chrono::milliseconds connect_timeout{0};
  int max_redirects = 10;
  bool http1_only = false;
  // The address and every redirect must be https.
  bool https_only = false;
  // Keeps cookies that the server sets across this client's requests.
  bool cookies = false;
};

// Where one request goes.  `Library` leaves the choice to the library, which
// follows the proxy variables of the environment; `Direct` uses no proxy at
// all; `Proxy` goes through `proxy` ("scheme://host:port").
struct ProxyRoute {
  enum class Kind { Library, Direct, Proxy };
  Kind kind = Kind::Library;
  std::string proxy;

  static ProxyRoute library() { return {}; }
  static ProxyRoute direct() { return {Kind::Direct, {}}; }
  static ProxyRoute through(std::string proxy) { return {Kind::Proxy, std::move(proxy)}; }
  bool operator==(const ProxyRoute&) const = default;
};

// Chooses the route of a request from its address; asked once per request.
using ProxyChooser = std::function<ProxyRoute(std::string_view url)>;

// How the client reaches servers; the product keeps the defaults (with the
// user's own proxy handed in from above), tests hand in their own certificate
// authority and keep loopback traffic off proxies.
struct TransportSettings {
  std::optional<std::filesystem::path> ca_file{};
  // No proxy for any request, whatever `choose_proxy` or the environment say.
  bool no_proxy = false;
  // Empty: the library's own choice for every request.
  ProxyChooser choose_proxy{};
  // "host:port:address" entries that answer name lookups before the system
  // does, so a test can give a loopback server a name that is not loopback.
  std::vector<std::string> resolve{};
};

// The settings with no choice of ours: the system's trust anchors and the
// library's own proxy handling.
const TransportSettings& default_transport();

// The parts of an absolute address that decide its route: the scheme and the
// host in lower case (an IPv6 host without brackets), and the port, the
// scheme's own when the address names none.
struct AddressParts {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const AddressParts&) const = default;
};
std::optional<AddressParts> address_parts(std::string_view url);

struct Header {
  std::string name;
  std::string value;
};

struct Response {
  long status = 0;
  std::string body;
};

enum class FailureKind {
  NoResponse,      // name lookup, connection, TLS, redirects or time limit before an answer
  BodyIncomplete,  // the answer began but its body did not arrive whole (or was longer than the caller reads)
  SinkRefused,     // the caller's sink stopped the transfer
};

struct Failure {
  FailureKind kind;
  std::string text;
  // The status of the answer that had begun; 0 when none had.
  long status = 0;
};

// Receives the body in pieces; false stops the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

// One client is used by one task at a time.
class Client {
 public:
  // Fails with a text when the library cannot be set up.
  static std::expected<Client, std::string> create(ClientOptions options, TransportSettings transport);

  // The whole answer; the body is read for every status.  A body longer
  // than `max_body` is not read on: the request ends as BodyIncomplete.
  std::expected<Response, Failure> get(std::string_view url, const std::vector<Header>& headers,
                                       std::size_t max_body) const;

  // The status of the final answer.  Only a 2xx body reaches the sink; any
  // other status ends the transfer without reading its body.
  std::expected<long, Failure> get_streamed(std::string_view url, const std::vector<Header>& headers,
                                            const BodySink& sink) const;

  // Sends `body` as a POST and answers the final status.  The answer's body
  // is never read: the transfer ends once the final headers are in.  The
  // caller names the content type among the headers.
  std::expected<long, Failure> post_for_status(std::string_view url, const std::vector<Header>& headers,
                                               std::string_view body) const;

  // A POST of `post_body` when one is given, else a GET; the answer's body,
  // whatever its status, goes to the sink, which can stop it at a bound.
  std::expected<long, Failure> send(std::string_view url, const std::vector<Header>& headers,
                                    std::optional<std::string_view> post_body, const BodySink& sink) const;

 private:
  enum class BodyUse { Whole, OnlySuccess, None };
  Client(ClientOptions options, TransportSettings transport);
  std::expected<long, Failure> perform(std::string_view url, const std::vector<Header>& headers,
                                       const std::string_view* post_body, const BodySink& sink, BodyUse use) const;

  ClientOptions options_;
  TransportSettings transport_;
  std::shared_ptr<void> handle_;  // kept across requests: connections, cookies
};

// The status number, a space and its standard reason phrase, e.g.
// "404 Not Found"; an unknown number is followed by "<unknown status code>".
std::string status_text(long status);

}  // namespace kinst::http
