/*
 * Flushes C++ and C output, then ends the process without running exit handlers.
 */
#include "platform/os.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kinst::os {

void exit_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace kinst::os
