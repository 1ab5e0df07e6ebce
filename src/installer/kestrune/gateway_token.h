// The gateway's access token in kestrune.json and the dashboard address that
// carries it.  The gateway admits a browser only with the token, so the
// address holds it in its fragment; neither is ever logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "install_types.h"
#include "installer/kestrune/config.h"
#include "installer/stages.h"
#include "platform/system.h"

namespace kinst::kestrune {

// Fills the bytes from a secure random source; false when it failed.
using RandomSource = bool (*)(std::span<std::byte>);

// A new token: the 32 lower-case hex digits of a random version 4 UUID.
// Fails (and makes no weaker token) when the random source fails.
std::expected<std::string, InstallError> make_gateway_token(RandomSource random = os::random_bytes);

// The text with gateway.auth.mode "token" and, unless a token is present,
// gateway.auth.token set to `token` (trimmed).  Bounded as
// kestrune_config_text is.
std::expected<std::string, InstallError> set_gateway_token_in_text(std::string_view text, std::string_view token,
                                                                   std::size_t max_bytes = kConfigMaxBytes);

// Makes sure kestrune.json holds a token, creating the file (and its folder)
// when there is none.  Writes only when a token has to be made.
std::expected<void, InstallError> ensure_gateway_token(const std::filesystem::path& config_path,
                                                       RandomSource random = os::random_bytes);
// The same on the file as the command read it; returns the document as it
// stands afterwards.
std::expected<SortedJson, InstallError> ensure_gateway_token(const std::filesystem::path& config_path,
                                                             KestruneConfigFile existing,
                                                             RandomSource random = os::random_bytes);

// A new token in the document unless it holds one (then nothing changes).
std::expected<void, InstallError> give_gateway_token(SortedJson& root, RandomSource random = os::random_bytes);

inline constexpr std::string_view kGatewayAddressHead = "http://127.0.0.1:";
inline constexpr std::string_view kDashboardTokenMark = "/#token=";

// "http://127.0.0.1:<port>"
std::string gateway_address(std::uint16_t port);

// The length of the part of an address that this file builds itself: the
// gateway's address and, in a dashboard address, the "/#token=" after it;
// 0 when the text does not begin with the gateway's address.  The rest, the
// token, comes from kestrune.json.
std::size_t gateway_address_length(std::string_view text);

// The address followed by "/#token=" and the present token, encoded; none
// when the file holds no token (or cannot be read).
std::optional<std::string> build_dashboard_url(const std::filesystem::path& config_path,
                                               std::string_view gateway_address);

// The same for a parsed document.
std::optional<std::string> dashboard_url_in(const SortedJson& root, std::string_view gateway_address);

// The dashboard address after the token has been ensured, on the configured
// port (18789 when the file names none).
std::expected<std::string, InstallError> resolve_dashboard_url(const std::filesystem::path& config_path,
                                                               RandomSource random = os::random_bytes);

// The result page's dashboard action: the same for kestrune.json in the
// home folder of the context's environment.
std::expected<std::string, InstallError> dashboard_url(const InstallContext& ctx);

}  // namespace kinst::kestrune
