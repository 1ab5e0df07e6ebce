/*
 * Runs HTTP requests through one libcurl easy handle per client, reused from request to request.
 * Client::create initialises the library once and owns the handle, and get, get_streamed,
 * post_for_status and send all go through perform. perform resets the handle, applies the options,
 * the route and the callbacks, then reads the final status. A Transfer record shared with the body
 * and header callbacks says which bodies to read and records why a transfer was stopped, so that
 * perform can turn a deliberate stop into a status rather than a failure.
 */
#include "support/http_client.h"
#include "support/case_fold.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace kinst::http {
namespace {

// The global initialisation runs once even across threads; every later call returns that first
// result, so a failed initialisation is never retried.
bool library_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// Lives on perform's stack and reaches both callbacks as their user pointer, so it is valid only
// while curl_easy_perform runs; the two last flags say why a callback stopped the transfer.
struct Transfer {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  bool only_success_body = false;
  bool status_only = false;
  bool following_redirects = false;
  bool sink_refused = false;
  bool stopped_for_status = false;
};

long current_status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Returning CURL_WRITEFUNC_ERROR aborts the transfer with an error code, and the flag set first
// tells perform which kind of stop it was. Under OnlySuccess a 404 stops at its first body piece,
// and perform then returns 404 rather than a failure.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer.status_only) {
    transfer.stopped_for_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (transfer.only_success_body) {
    long status = current_status(transfer.curl);
    if (status < 200 || status > 299) {
      transfer.stopped_for_status = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // The sink sees each piece once, in arrival order; a refusal is reported as SinkRefused unless a
  // status stop was also flagged.
  if (!(*transfer.sink)(std::string_view(data, bytes))) {
    transfer.sink_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// A status-only transfer ends at the blank line after the final answer's
// headers: not an interim 1xx answer, nor a redirect that will be followed.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  // Returning 0 instead of the byte count makes libcurl abort. After "100 Continue" the blank line
  // carries status 100 and the transfer goes on. A 302 goes on while redirects are followed, but
  // with max_redirects 0 it stops and perform returns 302.
  if (transfer.status_only && (line == "\r\n" || line == "\n")) {
    long status = current_status(transfer.curl);
    bool redirect_followed = transfer.following_redirects && status >= 300 && status <= 399;
    if (status >= 200 && !redirect_followed) {
      transfer.stopped_for_status = true;
      return 0;
    }
  }
  return bytes;
}

// The library quotes a proxy address it cannot use whole, credentials and
// all ("Unsupported proxy syntax in 'user:secret@host'"); the address is left
// out, as the text may reach the user and the page.
std::string_view without_quoted_proxy(std::string_view detail) {
  // "Unsupported proxy syntax in 'user:secret@host'" becomes "Unsupported proxy syntax in", cut at
  // the first quote with the trailing spaces dropped.
  if (!detail.starts_with("Unsupported proxy")) return detail;
  const std::size_t quote = detail.find('\'');
  if (quote == std::string_view::npos) return detail;
  detail = detail.substr(0, quote);
  while (!detail.empty() && detail.back() == ' ') detail.remove_suffix(1);
  return detail;
}

// The code's own text first; the error buffer's detail is added only when non-empty, with its
// trailing line breaks cut.
std::string error_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) {
    std::string_view d(detail);
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.remove_suffix(1);
    text += ": ";
    text += without_quoted_proxy(d);
  }
  return text;
}

// Applies the transport's proxy choice for `url`.  `proxy` keeps the chosen
// address alive until the transfer ends.
void choose_route(CURL* curl, const TransportSettings& transport, const std::string& url, std::string& proxy) {
  // no_proxy wins over everything: the chooser is never asked and every host is exempted from any
  // proxy.
  if (transport.no_proxy) {
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    return;
  }
  // With no chooser nothing is set, and because perform resets the handle first, the library falls
  // back to its environment handling.
  if (!transport.choose_proxy) return;
  const ProxyRoute route = transport.choose_proxy(url);
  switch (route.kind) {
    case ProxyRoute::Kind::Library: break;
    case ProxyRoute::Kind::Direct:
      // An empty proxy turns off the environment's as well.
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      break;
    case ProxyRoute::Kind::Proxy:
      proxy = route.proxy;
      curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
      // Whatever the environment's exceptions say, this address was chosen.
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
      break;
  }
}

}  // namespace

Client::Client(ClientOptions options, TransportSettings transport)
    : options_(std::move(options)), transport_(std::move(transport)) {}

// The handle sits in a shared_ptr, so copies of the client share it and it is cleaned up only when
// the last copy goes.
std::expected<Client, std::string> Client::create(ClientOptions options, TransportSettings transport) {
  if (!library_ready()) return std::unexpected(std::string("the HTTP library could not be initialised"));
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("the HTTP library could not create a transfer"));
  Client client(std::move(options), std::move(transport));
  client.handle_ = std::shared_ptr<void>(curl, [](void* h) { curl_easy_cleanup(static_cast<CURL*>(h)); });
  return client;
}

std::expected<long, Failure> Client::perform(std::string_view url, const std::vector<Header>& headers,
                                             const std::string_view* post_body, const BodySink& sink,
                                             BodyUse use) const {
  // Reset clears every option of the previous request (POST, proxy, resolve entries) but keeps the
  // handle's live connections and cookies.
  auto* curl = static_cast<CURL*>(handle_.get());
  curl_easy_reset(curl);
  std::string url_text(url);
  std::array<char, CURL_ERROR_SIZE> detail{};
  // Fields in declaration order: following_redirects is true exactly when max_redirects is above
  // zero, matching FOLLOWLOCATION below.
  Transfer transfer{curl, &sink, use == BodyUse::OnlySuccess, use == BodyUse::None, options_.max_redirects > 0,
                    false, false};

  curl_slist* list = nullptr;
  for (const auto& h : headers) {
    std::string line = h.name + ": " + h.value;
    // A failed append keeps the list built so far, so that header is left out rather than failing
    // the request.
    if (auto* next = curl_slist_append(list, line.c_str())) list = next;
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list_guard(list, curl_slist_free_all);

  curl_easy_setopt(curl, CURLOPT_URL, url_text.c_str());
  if (post_body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The size is given explicitly, so a body holding NUL bytes is sent whole rather than up to
    // its first NUL.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    // Never a null pointer: that would make the library read the body from
    // standard input.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->empty() ? "" : post_body->data());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail.data());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
  const char* protocols = options_.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects are held to the same protocols, so under https_only a redirect to http fails the
  // transfer.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (options_.http1_only) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // An empty file name turns on the cookie engine without reading any file.
  if (options_.cookies) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Declared at function scope so the string outlives the transfer that points into it.
  std::string ca_file;
  if (transport_.ca_file) {
    ca_file = transport_.ca_file->string();
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  }
  std::string proxy;
  choose_route(curl, transport_, url_text, proxy);
  curl_slist* resolve = nullptr;
  for (const auto& entry : transport_.resolve) {
    if (auto* next = curl_slist_append(resolve, entry.c_str())) resolve = next;
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> resolve_guard(resolve, curl_slist_free_all);
  // The list is set only when entries exist; otherwise the option stays cleared by the reset.
  if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // A proxy's answer to CONNECT is not the server's answer.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  CURLcode code = curl_easy_perform(curl);
  long status = current_status(curl);
  // The error buffer and both lists die when perform returns while the handle lives on, so the
  // pointers are cleared before the guards free them.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);

  if (code == CURLE_OK) return status;
  // Checked before the sink flag because an aborting callback makes curl_easy_perform return an
  // error code.
  if (transfer.stopped_for_status) return status;
  if (transfer.sink_refused) {
    return std::unexpected(Failure{FailureKind::SinkRefused, "the body could not be stored", status});
  }
  // An answer had begun when its final status line arrived; a 3xx here was a
  // redirect still being followed.
  bool answer_began = status > 0 && (status < 300 || status > 399);
  return std::unexpected(Failure{answer_began ? FailureKind::BodyIncomplete : FailureKind::NoResponse,
                                 error_text(code, detail.data()), answer_began ? status : 0});
}

std::expected<Response, Failure> Client::get(std::string_view url, const std::vector<Header>& headers,
                                             std::size_t max_body) const {
  Response response;
  bool too_long = false;
  // The room left is max_body minus the size so far, which cannot underflow because the body never
  // exceeds max_body. With max_body 10 and 8 bytes stored, a 3-byte piece is refused.
  BodySink sink = [&](std::string_view piece) {
    if (piece.size() > max_body - response.body.size()) {
      too_long = true;
      return false;
    }
    response.body.append(piece);
    return true;
  };
  auto status = perform(url, headers, nullptr, sink, BodyUse::Whole);
  if (!status) {
    // A refusal by this sink comes back from perform as SinkRefused; it is reported as
    // BodyIncomplete with the bound in the text.
    if (too_long) {
      return std::unexpected(Failure{FailureKind::BodyIncomplete,
                                     "the body is longer than " + std::to_string(max_body) + " bytes",
                                     status.error().status});
    }
    return std::unexpected(std::move(status.error()));
  }
  response.status = *status;
  return response;
}

std::expected<long, Failure> Client::get_streamed(std::string_view url, const std::vector<Header>& headers,
                                                  const BodySink& sink) const {
  return perform(url, headers, nullptr, sink, BodyUse::OnlySuccess);
}

std::expected<long, Failure> Client::post_for_status(std::string_view url, const std::vector<Header>& headers,
                                                     std::string_view body) const {
  // libcurl would add "Expect: 100-continue" to a larger body; an empty
  // value keeps the header out.
  std::vector<Header> sent = headers;
  sent.push_back({"Expect", ""});
  // Under BodyUse::None on_body stops at the first body byte before any sink call, so this sink is
  // never reached.
  BodySink unused = [](std::string_view) { return false; };
  return perform(url, sent, &body, unused, BodyUse::None);
}

std::expected<long, Failure> Client::send(std::string_view url, const std::vector<Header>& headers,
                                          std::optional<std::string_view> post_body, const BodySink& sink) const {
  // The view's address stays valid because post_body lives until perform returns.
  return perform(url, headers, post_body ? &*post_body : nullptr, sink, BodyUse::Whole);
}

std::string status_text(long status) {
  std::string_view phrase;
  switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 102: phrase = "Processing"; break;
    case 103: phrase = "Early Hints"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 208: phrase = "Already Reported"; break;
    case 226: phrase = "IM Used"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Payload Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 418: phrase = "I'm a teapot"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Entity"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 506: phrase = "Variant Also Negotiates"; break;
    case 507: phrase = "Insufficient Storage"; break;
    case 508: phrase = "Loop Detected"; break;
    case 510: phrase = "Not Extended"; break;
    case 511: phrase = "Network Authentication Required"; break;
    // A number missing from the table, e.g. 299, gives "299 <unknown status code>".
    default: phrase = "<unknown status code>"; break;
  }
  return std::to_string(status) + " " + std::string(phrase);
}

const TransportSettings& default_transport() {
  // Built once on first use; every call returns the same object.
  static const TransportSettings transport;
  return transport;
}

std::optional<AddressParts> address_parts(std::string_view url) {
  if (!library_ready()) return std::nullopt;
  std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets schemes the library does not handle still parse.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  AddressParts parts;
  parts.scheme = ascii_lower(*scheme);
  std::string_view h = *host;
  // The host comes back bracketed for IPv6, and the brackets are stripped so it compares equal to
  // a bare address.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  parts.host = ascii_lower(h);
  parts.port = std::atoi(port->c_str());
  return parts;
}

}  // namespace kinst::http
