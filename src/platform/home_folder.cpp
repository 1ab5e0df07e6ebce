/*
 * Binds the two home-folder orders to an Env, reading each variable through env.get.
 */
#include "platform/home_folder.h"

namespace kinst {

std::optional<std::string> profile_home(const Env& env) {
  return profile_home_from([&env](std::string_view name) { return env.get(name); });
}

std::optional<std::string> tool_home(const Env& env) {
  return tool_home_from([&env](std::string_view name) { return env.get(name); });
}

}  // namespace kinst
