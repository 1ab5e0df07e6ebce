/*
 * Reports the system's identity from uname: the kernel name lower-cased, the machine and release
 * text, or fixed values without a version when uname fails. There is no banner program on these
 * systems.
 */
#include "platform/sysinfo.h"

#include <sys/utsname.h>

namespace kinst::sysinfo {

OsIdentity os_identity() {
  struct utsname u {};
  if (::uname(&u) != 0) return OsIdentity{"linux", "x86_64", std::nullopt};
  std::string os = u.sysname;
  for (char& c : os) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return OsIdentity{os, u.machine, std::string(u.release)};
}

std::optional<std::filesystem::path> version_banner_program() { return std::nullopt; }

}  // namespace kinst::sysinfo
