// The config stage of the Kestrune installation as one step on the document
// the command read at its start: the merge, the working port and, when the
// file holds none, a new access token, written back in one atomic write.
// One parse and one write, however large the file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "install_types.h"
#include "installer/kestrune/gateway_token.h"
#include "installer/kestrune/config.h"

namespace kinst::kestrune {

// Returns the document as written; on a failure nothing is written.
std::expected<SortedJson, InstallError> write_installed_kestrune_config(const std::filesystem::path& config_path,
                                                                        KestruneConfigFile existing,
                                                                        const KestruneInstallRequest& request,
                                                                        std::uint16_t port,
                                                                        RandomSource random = os::random_bytes);

}  // namespace kinst::kestrune
