// The dependency installers' host as the product runs them: the real process
// runner, the environment snapshot, the installer's folders and the carried
// setup program.
#pragma once

#include "installer/dependencies/dependency_host.h"
#include "platform/env.h"

namespace kinst::deps {

// `locate` finds a tool; the environment is read through `env`, which must
// outlive the host.
DependencyHost make_dependency_host(const Env& env, LocateTool locate);

}  // namespace kinst::deps
