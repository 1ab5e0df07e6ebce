// A scripted HTTP or HTTPS server on the loopback interface.  Each path plays
// a list of steps, one per request (the last one repeats): an answer with a
// status, a hang, a body cut short or stalled, a very large body, a connection closed
// without an answer, or a redirect.  An answer may carry headers and may
// demand request headers or a request body.  GET and POST are served alike.
// It counts the requests per path.  An HTTPS server makes its own certificate
// authority at start and writes it to a file for the client; its certificate
// names 127.0.0.1, localhost and every name under "kinst.test".
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace kinst::testing {

struct Step {
  enum class Kind { Answer, Hang, ShortBody, LargeBody, Refuse, Redirect };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string body;
  std::string location;
  std::size_t declared_length = 0;
  // A short body waits (until the server stops) before it closes.
  bool stall = false;
  // Sent with the answer, e.g. Set-Cookie.
  std::vector<std::pair<std::string, std::string>> response_headers;
  // Each header (lower-case name) must hold the text, and the request body
  // must be `required_body` when set; otherwise the answer is 401 with
  // {"success":false}.
  std::vector<std::pair<std::string, std::string>> required_headers;
  std::optional<std::string> required_body;

  static Step answer(int status, std::string body = {});
  static Step ok(std::string body) { return answer(200, std::move(body)); }
  static Step hang();
  // Answers with the status, promises `declared_length` bytes, sends `sent`,
  // then closes.
  static Step short_body(std::string sent, std::size_t declared_length, int status = 200);
  // Status 200, promises `declared_length` bytes, sends `sent`, then stays
  // silent instead of closing.
  static Step stalled_body(std::string sent, std::size_t declared_length);
  // Status 200 and `total` bytes: `start`, then blanks, made while sending.
  static Step large_body(std::string start, std::size_t total);
  // Reads the request, then closes the connection without a word.
  static Step refuse();
  static Step redirect(std::string location, int status = 302);

  Step with_header(std::string name, std::string value) const;
  Step requiring_header(std::string lower_case_name, std::string contains) const;
  Step requiring_body(std::string request_body) const;
};

class LoopbackServer {
 public:
  enum class Scheme { Http, Https };
  explicit LoopbackServer(Scheme scheme = Scheme::Http);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // scheme://127.0.0.1:port + path
  std::string url(std::string_view path) const;
  std::string base_url() const;
  void script(const std::string& path, std::vector<Step> steps);
  int requests(const std::string& path) const;
  // The request headers of the path's last request (names in lower case).
  std::map<std::string, std::string> last_headers(const std::string& path) const;
  // The method and the body of the path's last request.
  std::string last_method(const std::string& path) const;
  std::string last_body(const std::string& path) const;
  // The certificate authority that signed an HTTPS server's certificate.
  const std::filesystem::path& ca_file() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port that completes the TCP handshake (the system does that for
// a listening socket) and then never says a word: no TLS, no HTTP.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  // https://127.0.0.1:port
  std::string base_url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Writes a zip archive holding the entries (name -> contents; a name ending
// in "/" is a folder) and returns its bytes.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace kinst::testing
