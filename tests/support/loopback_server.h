// A scripted HTTP or HTTPS server on the loopback interface, answering GET
// and POST alike.  Each path plays
// a list of steps, one per request (the last one repeats): an answer with a
// status, a hang, a body cut short, a connection closed without an answer, or
// a redirect.  It counts the requests per path.  An HTTPS server makes its own
// certificate authority at start and writes it to a file for the client.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinst::testing {

struct Step {
  enum class Kind { Answer, Hang, ShortBody, Refuse, Redirect };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string body;
  std::string location;
  std::size_t declared_length = 0;

  static Step answer(int status, std::string body = {});
  static Step ok(std::string body) { return answer(200, std::move(body)); }
  static Step hang();
  // Answers with the status, promises `declared_length` bytes, sends `sent`,
  // then closes.
  static Step short_body(std::string sent, std::size_t declared_length, int status = 200);
  // Reads the request, then closes the connection without a word.
  static Step refuse();
  static Step redirect(std::string location, int status = 302);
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

// Writes a zip archive holding the entries (name -> contents; a name ending
// in "/" is a folder) and returns its bytes.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace kinst::testing
