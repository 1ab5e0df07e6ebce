// What the system says about itself for the environment report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kinst::sysinfo {

struct OsIdentity {
  std::string os;
  std::string arch;
  // The system's own version text where it gives one directly; on Windows
  // the version comes from the command interpreter's banner instead.
  std::optional<std::string> version;
};

OsIdentity os_identity();

// The command interpreter of the system folder whose "ver" banner carries
// the Windows version and build; nothing on systems without one.
std::optional<std::filesystem::path> version_banner_program();

}  // namespace kinst::sysinfo
