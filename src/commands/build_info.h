// Facts fixed when the installer is built.
#pragma once

#include "install_types.h"

namespace kinst {

inline InstallerInfo current_installer_info() { return {"Kestrune Installer", "0.1.1", "windows"}; }

}  // namespace kinst
