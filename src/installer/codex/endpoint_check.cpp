// The model endpoint compatibility check on the project's HTTP client.
#include "installer/codex/endpoint_check.h"

#include <algorithm>
#include <vector>

#include "installer/codex/request_check.h"
#include "support/json.h"
#include "support/unicode_space.h"

namespace kinst::codex {
namespace {

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string request_body(std::string_view model_id) {
  Json body = Json::object();
  body["input"] = Json::array();
  body["model"] = std::string(model_id);
  body["stream"] = false;
  // The model id comes from the page as JSON text, so it is UTF-8; should it
  // not be, the check still runs rather than throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string responses_endpoint_url(std::string_view base_url) {
  return std::string(without_trailing_slashes(base_url)) + "/responses";
}

namespace {

// 2xx, 400 and 422 (the service understood the empty request): compatible;
// 404 and 405: incompatible; anything else, 401 and 403 among them: unverified.
CodexCompatibility classify_responses_status(long status) {
  if ((status >= 200 && status <= 299) || status == 400 || status == 422) return CodexCompatibility::Compatible;
  if (status == 404 || status == 405) return CodexCompatibility::Incompatible;
  return CodexCompatibility::Unverified;
}

}  // namespace

CodexCompatibility check_responses_endpoint(std::string_view base_url, std::string_view model_id,
                                            std::string_view api_key, const ResponsesCheckSettings& settings) {
  const std::string_view key = trim_unicode_space(api_key);
  if (has_control_character(key)) return CodexCompatibility::Unverified;

  http::ClientOptions options;
  options.total_timeout = settings.timeout;
  options.max_redirects = 0;
  options.https_only = true;
  auto client = http::Client::create(options, settings.transport);
  if (!client) return CodexCompatibility::Unverified;

  std::vector<http::Header> headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  if (!key.empty()) headers.push_back({"Authorization", "Bearer " + std::string(key)});
  auto status = client->post_for_status(responses_endpoint_url(base_url), headers, request_body(model_id));
  if (!status) return CodexCompatibility::Unverified;
  return classify_responses_status(*status);
}

CompatibilityNote compatibility_note(CodexCompatibility outcome) {
  switch (outcome) {
    case CodexCompatibility::Compatible: return {"success", "Kairn /v1/responses 端点可访问。"};
    case CodexCompatibility::Incompatible:
      return {"warning", "Codex CLI 已安装；当前 API 地址不支持 Codex Responses 接口。"};
    case CodexCompatibility::AuthRequired:
    case CodexCompatibility::AuthRejected:
    case CodexCompatibility::Unverified: break;
  }
  return {"success", "Codex CLI 已安装并完成配置；API 连接可稍后在实际使用时确认。"};
}

}  // namespace kinst::codex
