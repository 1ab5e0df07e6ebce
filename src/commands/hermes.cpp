// Command bodies of the Hermes Agent.
#include "commands/hermes.h"

#include "installer/hermes/launcher.h"

namespace kinst {

CommandOutcome launch_hermes_with(const Env& env) {
  if (auto opened = open_hermes_terminal(env); !opened) return std::unexpected(to_json(opened.error()));
  return Json(nullptr);
}

CommandOutcome launch_hermes(AppHandle&, const Json&) { return launch_hermes_with(process_env()); }

}  // namespace kinst
