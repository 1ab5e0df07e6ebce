// What only the dependency installers need beyond the install context: the
// carried Git setup program, the digest the Node.js archive must have and
// their time limits.  The defaults are the product's own; tests shorten the
// limits or hand in their own payload and digest.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/payload.h"

namespace kinst::dependencies {

// The SHA-256 of node-v22.19.0-win-x64.zip as the release publishes it.
inline constexpr std::string_view kNodeArchiveSha256 =
    "ea3fad0e67a991d8477d8c01344b56e69c676ccb733f065b22436994b1253f86";

struct TimeLimits {
  std::chrono::seconds request{900};
  std::chrono::milliseconds retry_pause{250};
  std::chrono::seconds unpack{900};
  std::chrono::seconds setup{900};
  std::chrono::seconds winget{300};
  std::chrono::seconds version_check{30};
};

struct InstallOptions {
  Payload carried_git = carried_git_setup();
  // Empty: the archive is not checked.
  std::string node_archive_sha256{kNodeArchiveSha256};
  TimeLimits limits{};
};

}  // namespace kinst::dependencies
