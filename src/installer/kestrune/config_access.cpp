// Stands between the gateway pieces and the configuration file layer, so that
// the two can be wired together in one place.
#include "installer/kestrune/config_access.h"

#include <fstream>
#include <sstream>

#include "json.h"

namespace kinst::kestrune {
namespace {

std::optional<std::uint16_t> read_plain_json_gateway_port(const std::filesystem::path& config) {
  std::ifstream in(config, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const Json document = Json::parse(bytes.str(), nullptr, false);
  if (!document.is_object()) return std::nullopt;
  auto gateway = document.find("gateway");
  if (gateway == document.end() || !gateway->is_object()) return std::nullopt;
  auto port = gateway->find("port");
  if (port == gateway->end() || !port->is_number_integer()) return std::nullopt;
  if (port->is_number_unsigned()) {
    const auto value = port->get<std::uint64_t>();
    if (value >= 1 && value <= 65535) return static_cast<std::uint16_t>(value);
  }
  return std::nullopt;
}

}  // namespace

KestruneConfigAccess kestrune_config_access() {
  KestruneConfigAccess access;
  access.read_gateway_port = read_plain_json_gateway_port;
  return access;
}

}  // namespace kinst::kestrune
