// Ensuring the gateway's access token and building the dashboard address.
// A token already in the file is never replaced or reformatted; a new one is
// written through the atomic write, without a backup.
#include "installer/kestrune/gateway_token.h"

#include <array>

#include "installer/config/config_files.h"
#include "installer/kestrune/config.h"
#include "support/json5.h"
#include "support/text_encoding.h"
#include "support/unicode_space.h"

namespace kinst::kestrune {
namespace {

constexpr std::string_view kStartingText = "{ gateway: {} }";
constexpr char kHexDigits[] = "0123456789abcdef";

constexpr std::string_view kTokenWriteFailedMessage = "无法生成包含 Gateway 访问令牌的 Kestrune 配置。";

// Every token failure here, a failed random source included, carries the same config-write code
// and message.
InstallError token_write_failed() { return config_write_error(kTokenWriteFailedMessage); }

// gateway.auth.token when it is a string that is not blank, trimmed.
std::optional<std::string_view> present_token(const SortedJson& root) {
  // Each step gives null for a missing or non-object parent, so any break along gateway.auth.token
  // gives none. A token of only Unicode spaces counts as absent. The view points into the document
  // and is valid only while `root` is unchanged.
  const SortedJson* gateway = find_member(root, "gateway");
  const SortedJson* auth = gateway ? find_member(*gateway, "auth") : nullptr;
  const SortedJson* token = auth ? find_member(*auth, "token") : nullptr;
  if (token == nullptr || !token->is_string()) return std::nullopt;
  std::string_view trimmed = trim_unicode_space(token->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::expected<std::string, InstallError> make_gateway_token(RandomSource random) {
  // The 16 random bytes become 32 hex digits, high nibble first; a byte 0x4f, for example, gives
  // "4f".
  std::array<std::byte, 16> bytes{};
  if (!random(bytes)) return std::unexpected(token_write_failed());
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC variant
  std::string token;
  token.reserve(32);
  for (std::byte b : bytes) {
    token += kHexDigits[std::to_integer<unsigned>(b) >> 4];
    token += kHexDigits[std::to_integer<unsigned>(b) & 0x0F];
  }
  return token;
}

namespace {

// Sets the token in a parsed document (the steps after the parse).
std::expected<void, InstallError> put_gateway_token(SortedJson& root, std::string_view token) {
  // A missing gateway is created, but an existing root or gateway that is not an object is refused
  // rather than overwritten; the same holds for auth below.
  if (root.is_object() && !root.contains("gateway")) root["gateway"] = SortedJson::object();
  if (!root.is_object() || !root["gateway"].is_object()) {
    return std::unexpected(config_write_error("Kestrune Gateway 配置结构无效。"));
  }
  SortedJson& gateway = root["gateway"];
  if (!gateway.contains("auth")) gateway["auth"] = SortedJson::object();
  SortedJson& auth = gateway["auth"];
  if (!auth.is_object()) return std::unexpected(config_write_error("Kestrune Gateway 认证配置结构无效。"));
  // The mode is always set to "token", while a token already present is kept as it stands, so on
  // such a document only the mode can change.
  auth["mode"] = "token";
  if (!present_token(root)) auth["token"] = std::string(trim_unicode_space(token));
  return {};
}

std::expected<std::string, InstallError> write_token_document(const SortedJson& root,
                                                              std::size_t max_bytes = kConfigMaxBytes) {
  return kestrune_config_text(root, kTokenWriteFailedMessage, max_bytes);
}

}  // namespace

std::expected<std::string, InstallError> set_gateway_token_in_text(std::string_view text, std::string_view token,
                                                                   std::size_t max_bytes) {
  // The input is parsed as JSON5, but the result is the sorted JSON text that kestrune_config_text
  // builds.
  auto root = parse_json5(text);
  if (!root) return std::unexpected(config_write_error("无法解析 Kestrune 配置以准备 Gateway 访问令牌。"));
  if (auto put = put_gateway_token(*root, token); !put) return std::unexpected(put.error());
  return write_token_document(*root, max_bytes);
}

std::expected<void, InstallError> give_gateway_token(SortedJson& root, RandomSource random) {
  // This returns before any random bytes are drawn, so a document that already holds a token costs
  // no random read and no change.
  if (present_token(root)) return {};
  auto token = make_gateway_token(random);
  if (!token) return std::unexpected(token.error());
  return put_gateway_token(root, *token);
}

std::expected<SortedJson, InstallError> ensure_gateway_token(const std::filesystem::path& config_path,
                                                             KestruneConfigFile existing, RandomSource random) {
  using State = KestruneConfigFile::State;
  // An unreadable file fails at once, and a parsed document with a token comes back without a
  // write. A missing file starts from an empty gateway object, and an unparsable one falls
  // through.
  switch (existing.state) {
    case State::Unreadable:
      return std::unexpected(config_write_error("无法读取 Kestrune 配置以准备 Gateway 访问令牌。"));
    case State::Parsed:
      if (present_token(existing.document)) return std::move(existing.document);
      break;
    case State::Missing:
      existing.document = SortedJson{{"gateway", SortedJson::object()}};  // the text "{ gateway: {} }"
      break;
    case State::Unparsable:
      break;
  }
  // The token is drawn before the unparsable check, so for such a file a failed random source is
  // reported ahead of the parse failure.
  auto token = make_gateway_token(random);
  if (!token) return std::unexpected(token.error());
  if (existing.state == State::Unparsable) {
    return std::unexpected(config_write_error("无法解析 Kestrune 配置以准备 Gateway 访问令牌。"));
  }
  if (auto put = put_gateway_token(existing.document, *token); !put) return std::unexpected(put.error());
  auto text = write_token_document(existing.document);
  if (!text) return std::unexpected(text.error());
  // The file is written only on this path, where a token was made, and the document returned is
  // the one that was written.
  if (auto written = write_kestrune_config(config_path, *text); !written) return std::unexpected(written.error());
  return std::move(existing.document);
}

std::expected<void, InstallError> ensure_gateway_token(const std::filesystem::path& config_path, RandomSource random) {
  auto ensured = ensure_gateway_token(config_path, load_kestrune_config(config_path), random);
  if (!ensured) return std::unexpected(ensured.error());
  return {};
}

std::string gateway_address(std::uint16_t port) { return std::string(kGatewayAddressHead) + std::to_string(port); }

std::optional<std::string> dashboard_url_in(const SortedJson& root, std::string_view gateway_address) {
  auto token = present_token(root);
  if (!token) return std::nullopt;
  // The trimmed token is percent-encoded into the fragment; with no token there is no address at
  // all rather than one without it.
  return std::string(gateway_address) + std::string(kDashboardTokenMark) + percent_encode(*token);
}

std::size_t gateway_address_length(std::string_view text) {
  if (!text.starts_with(kGatewayAddressHead)) return 0;
  const std::size_t digits = kGatewayAddressHead.size();
  std::size_t end = digits;
  while (end < text.size() && end - digits < 5 && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return 0;
  if (text.substr(end).starts_with(kDashboardTokenMark)) end += kDashboardTokenMark.size();
  return end;
}

std::optional<std::string> build_dashboard_url(const std::filesystem::path& config_path,
                                               std::string_view gateway_address) {
  const KestruneConfigFile file = load_kestrune_config(config_path);
  // Every state other than Parsed, a missing file included, gives none; nothing is written here.
  if (file.state != KestruneConfigFile::State::Parsed) return std::nullopt;
  return dashboard_url_in(file.document, gateway_address);
}

std::expected<std::string, InstallError> resolve_dashboard_url(const std::filesystem::path& config_path,
                                                               RandomSource random) {
  // The file is read once; what the token step leaves is what the address
  // is built from.
  auto document = ensure_gateway_token(config_path, load_kestrune_config(config_path), random);
  if (!document) return std::unexpected(document.error());
  // The port comes from the same document the token step returned, and falls back on 18789 when
  // gateway_port_in finds none.
  const std::uint16_t port = gateway_port_in(*document).value_or(kDefaultGatewayPort);
  auto url = dashboard_url_in(*document, gateway_address(port));
  // This fails when the ensured document still holds no usable token.
  if (!url) return std::unexpected(config_write_error("暂时无法准备 Kestrune 控制台地址，请重试。"));
  return std::move(*url);
}

std::expected<std::string, InstallError> dashboard_url(const InstallContext& ctx) {
  // When no home folder is found, this returns locate_kestrune_config's error before any file is
  // read.
  auto config = locate_kestrune_config(ctx.env);
  if (!config) return std::unexpected(config.error());
  return resolve_dashboard_url(*config);
}

}  // namespace kinst::kestrune
