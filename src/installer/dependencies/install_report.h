// The report of one installed dependency and the ways a step installs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace kinst::dependencies {

struct NodeEnvironmentInstallResult {
  std::string dependency;
  std::optional<std::string> version;
  std::string message;
  std::optional<std::string> action;
  std::optional<std::string> url;
  bool operator==(const NodeEnvironmentInstallResult&) const = default;
};

// `version` is always written (null when absent); `action` and `url` only
// when present.
Json to_json(const NodeEnvironmentInstallResult& result);

// Internal only, never sent to the page.
enum class DependencyInstallMethod { UserRuntime, BundledInstaller, Winget, DirectInstaller };
std::string_view to_text(DependencyInstallMethod method);

}  // namespace kinst::dependencies
