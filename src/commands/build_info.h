// Facts fixed when the installer is built.
#pragma once

#include "install_types.h"
#include "product_version.h"

namespace kinst {

// The version comes from build-config.json, as the page's and the
// executable's version information do.
inline InstallerInfo current_installer_info() { return {"Kestrune Installer", KINST_PRODUCT_VERSION, "windows"}; }

}  // namespace kinst
