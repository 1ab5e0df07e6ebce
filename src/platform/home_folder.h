// The user's home folder, read in the two orders the installer needs side by
// side.  The product's own files and configuration live under the Windows
// profile, so those readers take USERPROFILE first; the tools a user installed
// from a shell (and the search path given to a child) follow that shell's
// HOME first.  Both orders are intended; every reader uses one of these two.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace kinst {

// USERPROFILE, else HOME.  A variable set to an empty value counts.
template <typename Read>
std::optional<std::string> profile_home_from(Read read) {
  if (auto home = read(std::string_view("USERPROFILE"))) return home;
  return read(std::string_view("HOME"));
}

// HOME, else USERPROFILE.  A variable set to an empty value counts.
template <typename Read>
std::optional<std::string> tool_home_from(Read read) {
  if (auto home = read(std::string_view("HOME"))) return home;
  return read(std::string_view("USERPROFILE"));
}

std::optional<std::string> profile_home(const Env& env);
std::optional<std::string> tool_home(const Env& env);

}  // namespace kinst
