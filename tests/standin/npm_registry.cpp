/*
 * Plays npm asking a registry for a package's latest version: one HTTP GET with no proxy, a 10
 * second limit and no redirects, then prints the document's dist-tags latest value as JSON. Each
 * failure prints an npm-style message to standard error and returns 1.
 */
#include "standin/npm_registry.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/utf8_path.h"
#include "support/http_client.h"

namespace standin {

using kinst::Json;

namespace {

// npm puts a scoped name into the address with its "/" encoded.
std::string encoded_package(const std::string& name) {
  // Example: "@scope/pkg" becomes "@scope%2fpkg"; any other character passes through unchanged.
  std::string out;
  for (char c : name) out += c == '/' ? std::string("%2f") : std::string(1, c);
  return out;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int view_published_version(const Json& spec, const std::vector<std::string>& args) {
  std::string registry = spec.value("registry", std::string());
  const auto flag = std::find(args.begin(), args.end(), "--registry");
  // A trailing "--registry" with nothing after it is ignored, so the spec's registry stays.
  if (flag != args.end() && flag + 1 != args.end()) registry = *(flag + 1);
  const std::string package = spec.value("package", std::string());

  kinst::http::TransportSettings transport;
  transport.no_proxy = true;
  if (spec.contains("caFile")) transport.ca_file = kinst::path_from_utf8(spec["caFile"].get<std::string>());
  kinst::http::ClientOptions options;
  options.total_timeout = std::chrono::seconds(10);
  options.max_redirects = 0;
  auto client = kinst::http::Client::create(options, transport);
  if (!client) return fail("npm error " + client.error());
  const std::string url = registry + "/" + encoded_package(package);
  auto answer = client->get(url, {{"Accept", "application/json"}}, 1 << 20);
  // Any transport failure, whatever its cause, is reported as ECONNREFUSED.
  if (!answer) return fail("npm error code ECONNREFUSED\nnpm error network request to " + url + " failed");
  if (answer->status == 404) return fail("npm error code E404\nnpm error 404 Not Found - GET " + url);
  // Parsing without exceptions turns bad JSON into a discarded value that is not an object, so it
  // ends in the invalid-answer branch below.
  const Json document = Json::parse(answer->body, nullptr, false);
  const Json* latest = nullptr;
  if (document.is_object() && document.contains("dist-tags") && document["dist-tags"].is_object() &&
      document["dist-tags"].contains("latest")) {
    latest = &document["dist-tags"]["latest"];
  }
  if (answer->status != 200 || latest == nullptr || !latest->is_string()) {
    // Example: a 500 answer prints "npm error code E500".
    return fail("npm error code E" + std::to_string(answer->status) + "\nnpm error invalid registry answer");
  }
  // dump() keeps the JSON quotes, so "1.2.3" is printed with them, as npm's --json output shows
  // it.
  std::printf("%s\n", latest->dump().c_str());
  return 0;
}

}  // namespace standin
