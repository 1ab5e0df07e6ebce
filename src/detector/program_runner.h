// The tool probe's way of running a program: started directly (not through
// the installer's command runner, which looks programs up and masks output),
// hidden, with the child's search path set as asked.
#pragma once

#include "detector/tool.h"
#include "platform/env.h"

namespace kinst::detector {

// Runs programs with `env` as the children's environment.  A run that times
// out or is cancelled ends the child's whole process tree.
ProgramRunner direct_program_runner(Env env);

}  // namespace kinst::detector
