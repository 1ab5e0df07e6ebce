// The outside programs the installer looks for, and the file names each may
// be installed under.  One table: the locator, the dependency installers and
// the detector's probes all read their names from here.
#pragma once

#include <span>
#include <string_view>

namespace kinst {

enum class SystemTool { Node, Npm, Git, Kestrune, Powershell, Hermes, Codex, Winget, Explorer, Reg };

// The file names a tool may be installed under, in the order they are tried.
std::span<const std::string_view> candidate_names(SystemTool tool);

}  // namespace kinst
