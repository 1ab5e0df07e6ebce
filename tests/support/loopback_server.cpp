// Linux test support: the server reaches into its own sockets to drop a
// connection without answering, which the HTTP library has no call for.
#include "loopback_server.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kinst::testing {

// Each builder starts from a default Step and sets only the fields its kind uses; `handle` picks
// its behaviour by `kind`.
Step Step::answer(int status, std::string body) {
  Step s;
  s.kind = Kind::Answer;
  s.status = status;
  s.body = std::move(body);
  return s;
}
Step Step::hang() {
  Step s;
  s.kind = Kind::Hang;
  return s;
}
Step Step::short_body(std::string sent, std::size_t declared_length, int status) {
  Step s;
  s.kind = Kind::ShortBody;
  s.status = status;
  s.body = std::move(sent);
  s.declared_length = declared_length;
  return s;
}
// A short body whose provider, after writing `sent`, waits until the server is stopping or 30
// seconds pass, and only then ends the response.
Step Step::stalled_body(std::string sent, std::size_t declared_length) {
  Step s = short_body(std::move(sent), declared_length);
  s.stall = true;
  return s;
}
// `total` becomes the declared length; the provider serves `start` and then spaces until the
// library stops asking.
Step Step::large_body(std::string start, std::size_t total) {
  Step s;
  s.kind = Kind::LargeBody;
  s.body = std::move(start);
  s.declared_length = total;
  return s;
}
Step Step::refuse() {
  Step s;
  s.kind = Kind::Refuse;
  return s;
}
Step Step::redirect(std::string location, int status) {
  Step s;
  s.kind = Kind::Redirect;
  s.status = status;
  s.location = std::move(location);
  return s;
}

// The modifiers copy the step and append to the copy, so one base step can give several variants.
// Added headers are set before the kind's own status and headers.
Step Step::with_header(std::string name, std::string value) const {
  Step s = *this;
  s.response_headers.emplace_back(std::move(name), std::move(value));
  return s;
}
// The request's header names are lower-cased before the check, so `lower_case_name` must be lower
// case. The value only has to contain `contains`.
Step Step::requiring_header(std::string lower_case_name, std::string contains) const {
  Step s = *this;
  s.required_headers.emplace_back(std::move(lower_case_name), std::move(contains));
  return s;
}
Step Step::requiring_body(std::string request_body) const {
  Step s = *this;
  s.required_body = std::move(request_body);
  return s;
}

namespace {

// Numbers the CA files within this process, so that two HTTPS servers in one test program get
// different files.
std::atomic<int> g_ca_files{0};

// Each required header must be present and contain its text, and a required body must match
// exactly. A step with no requirements always passes.
bool requirements_met(const Step& step, const std::map<std::string, std::string>& headers, const std::string& body) {
  for (const auto& [name, text] : step.required_headers) {
    auto it = headers.find(name);
    if (it == headers.end() || it->second.find(text) == std::string::npos) return false;
  }
  return !step.required_body || *step.required_body == body;
}

// Naming both issuer and subject in the context lets values such as "hash" and "keyid:always" be
// worked out from their keys. Throws when OpenSSL rejects the value.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With no issuer, the result is a self-signed CA; otherwise it is a server certificate signed with
// `issuer_key`. Version 2 is X.509 v3, which the extensions need. It is valid from an hour before
// now to a day after, so a small clock difference does not make it not yet valid.
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate names its own subject as its issuer.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (!issuer) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    // Names under kinst.test reach the server through a proxy or a resolve
    // override, as a remote service would be reached.
    add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,DNS:*.kinst.test");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
  }
  // For the CA, the constructor passes the CA's own key as `issuer_key`, so it signs itself.
  X509_sign(cert, issuer_key, EVP_sha256());
  return cert;
}

// Finds the accepted socket whose peer is the client and shuts it down.
void drop_connection(int remote_port, int local_port) {
  // Descriptors 0 to 2 are the standard streams. Only the ports are compared, not the addresses;
  // when no socket matches, nothing happens and the handler's 500 is sent.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
    sockaddr_in local{};
    len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    if (ntohs(peer.sin_port) == remote_port && ntohs(local.sin_port) == local_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

std::string lower(std::string text) {
  // The cast to unsigned char keeps tolower away from negative char values, which are undefined
  // for it.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

struct LoopbackServer::Impl {
  Scheme scheme;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  std::filesystem::path ca_file;
  // Guards the scripts, counts, headers, kept requests and `stopping`, since the library calls
  // `handle` on its own threads.
  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  // Set once by the destructor; hanging handlers and stalled bodies wait on it.
  bool stopping = false;
  std::map<std::string, std::vector<Step>> scripts;
  std::map<std::string, int> counts;
  std::map<std::string, std::map<std::string, std::string>> headers;
  // Only the last request per path is kept, as its method and body.
  std::map<std::string, std::pair<std::string, std::string>> method_and_body;

  void handle(const httplib::Request& req, httplib::Response& res) {
    Step step;
    {
      std::lock_guard lock(mutex);
      // The index is the count before this request, and past the script's end the last step
      // repeats: with steps {A, B}, requests get A, B, B, B. Unscripted paths are counted and
      // recorded too, then answered 404.
      int index = counts[req.path]++;
      auto& seen = headers[req.path];
      seen.clear();
      for (const auto& [k, v] : req.headers) seen[lower(k)] = v;
      method_and_body[req.path] = {req.method, req.body};
      auto it = scripts.find(req.path);
      if (it == scripts.end() || it->second.empty()) {
        res.status = 404;
        return;
      }
      step = it->second[std::min<std::size_t>(static_cast<std::size_t>(index), it->second.size() - 1)];
      // A step whose requirements fail is not served but still uses up its turn in the script.
      if (!requirements_met(step, seen, req.body)) {
        res.status = 401;
        res.set_content(R"({"success":false})", "application/json");
        return;
      }
    }
    for (const auto& [name, value] : step.response_headers) res.set_header(name, value);
    switch (step.kind) {
      case Step::Kind::Answer:
        res.status = step.status;
        res.set_content(step.body, "application/octet-stream");
        break;
      case Step::Kind::Redirect:
        res.status = step.status;
        res.set_header("Location", step.location);
        break;
      case Step::Kind::Hang: {
        std::unique_lock lock(mutex);
        // The wait releases the mutex, so other requests are handled meanwhile; the answer is 200
        // once it ends.
        stopping_cv.wait_for(lock, std::chrono::seconds(30), [&] { return stopping; });
        res.status = 200;
        break;
      }
      case Step::Kind::ShortBody: {
        // Copied because `step` is local to `handle`, while the provider runs after `handle` has
        // returned.
        std::string sent = step.body;
        bool stall = step.stall;
        res.status = step.status;
        res.set_content_provider(step.declared_length, "application/octet-stream",
                                 [this, sent, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0 && !sent.empty()) sink.write(sent.data(), sent.size());
                                   if (stall) {
                                     std::unique_lock lock(mutex);
                                     stopping_cv.wait_for(lock, std::chrono::seconds(30), [&] { return stopping; });
                                   }
                                   // Returning false makes the library give up on the response
                                   // short of `declared_length`, so the client gets a truncated
                                   // body.
                                   return false;
                                 });
        break;
      }
      case Step::Kind::LargeBody: {
        std::string start = step.body;
        res.status = 200;
        res.set_content_provider(step.declared_length, "application/json",
                                 [start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   // Serves `start` from wherever the library's offset points, in
                                   // pieces of at most `length`, and after it serves spaces.
                                   if (offset < start.size()) {
                                     return sink.write(start.data() + offset, std::min(length, start.size() - offset));
                                   }
                                   // One buffer of 64 KiB of spaces, shared by every large body.
                                   static const std::string blanks(64 * 1024, ' ');
                                   return sink.write(blanks.data(), std::min(length, blanks.size()));
                                 });
        break;
      }
      case Step::Kind::Refuse:
        // Shutting the socket down makes the client see the connection end with no reply; the 500
        // set afterwards never reaches it.
        drop_connection(req.remote_port, port);
        res.status = 500;
        break;
    }
  }
};

LoopbackServer::LoopbackServer(Scheme scheme) : impl_(std::make_unique<Impl>()) {
  // Ignored for the whole process, so a write to a socket the client closed or that was dropped
  // returns an error instead of ending the test program.
  signal(SIGPIPE, SIG_IGN);
  impl_->scheme = scheme;
  if (scheme == Scheme::Https) {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* ca = make_certificate(ca_key, "Kestrune Test CA", nullptr, ca_key, 1);
    X509* cert = make_certificate(key, "127.0.0.1", ca, ca_key, 2);
    // The CA is written as PEM for clients to trust, and the destructor removes the file.
    impl_->ca_file = std::filesystem::temp_directory_path() /
                     ("kinst-test-ca-" + std::to_string(getpid()) + "-" + std::to_string(g_ca_files++) + ".pem");
    FILE* out = std::fopen(impl_->ca_file.c_str(), "w");
    if (!out) throw std::runtime_error("cannot write the test CA");
    PEM_write_X509(out, ca);
    std::fclose(out);
    impl_->server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto* impl = impl_.get();
  auto handle = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // Every path reaches `handle` for GET and POST; other methods are not routed to it.
  impl_->server->Get(".*", handle);
  impl_->server->Post(".*", handle);
  // One request per connection, so dropping a request's connection touches no other request.
  impl_->server->set_keep_alive_max_count(1);
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  // The constructor waits until the server is running, so a test can connect as soon as the server
  // exists.
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// `stopping` is set and signalled before `stop` and `join`, so hanging handlers and stalled bodies
// return at once rather than after their 30 seconds.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (!impl_->ca_file.empty()) {
    std::error_code ignored;
    std::filesystem::remove(impl_->ca_file, ignored);
  }
}

std::string LoopbackServer::base_url() const {
  return std::string(impl_->scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string LoopbackServer::url(std::string_view path) const { return base_url() + std::string(path); }

void LoopbackServer::script(const std::string& path, std::vector<Step> steps) {
  std::lock_guard lock(impl_->mutex);
  // Scripting a path again replaces its steps and starts its count over, so the new script begins
  // at its first step. Headers and requests kept from earlier calls stay.
  impl_->scripts[path] = std::move(steps);
  impl_->counts[path] = 0;
}

// Counts every request to the path since it was last scripted, including those answered 404 or
// 401.
int LoopbackServer::requests(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

// The last request's headers, with lower-case names; an empty map when the path was never
// requested.
std::map<std::string, std::string> LoopbackServer::last_headers(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->headers.find(path);
  return it == impl_->headers.end() ? std::map<std::string, std::string>{} : it->second;
}

std::string LoopbackServer::last_method(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->method_and_body.find(path);
  return it == impl_->method_and_body.end() ? std::string() : it->second.first;
}

std::string LoopbackServer::last_body(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->method_and_body.find(path);
  return it == impl_->method_and_body.end() ? std::string() : it->second.second;
}

const std::filesystem::path& LoopbackServer::ca_file() const { return impl_->ca_file; }

// Binding to port 0 lets the system choose the port, and getsockname reads it back. The socket
// listens but never accepts, so a client's connection is queued and its TLS handshake gets no
// reply.
SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), len) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
    throw std::runtime_error("cannot open a silent loopback port");
  }
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SilentListener::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Builds the archive in memory: the write callback appends each piece to `out`. Names ending in
// '/' become folders with mode 0755 and no data; all other names become files with mode 0644 and
// their contents. Entries keep their given order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& [name, contents] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    bool dir = !name.empty() && name.back() == '/';
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, dir ? 0755 : 0644);
    archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(contents.size()));
    archive_write_header(a, e);
    if (!dir) archive_write_data(a, contents.data(), contents.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive into `out`, so the text is a whole zip only after this
  // call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace kinst::testing
