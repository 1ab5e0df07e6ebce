// Stands between the gateway pieces and the configuration file layer, so that
// tests can hand the gateway pieces other file functions.
#include "installer/kestrune/config_access.h"

#include "installer/config/config_files.h"
#include "installer/config/kestrune_config.h"

namespace kinst::kestrune {

KestruneConfigAccess kestrune_config_access() {
  KestruneConfigAccess access;
  access.read_gateway_port = [](const std::filesystem::path& config) { return kinst::read_gateway_port(config); };
  access.set_gateway_port = [](std::string_view text, std::uint16_t port) {
    return kinst::set_gateway_port(text, port);
  };
  access.write_kestrune_config = [](const std::filesystem::path& config, std::string_view text) {
    return kinst::write_kestrune_config(config, text);
  };
  return access;
}

}  // namespace kinst::kestrune
