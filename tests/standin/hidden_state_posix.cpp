/*
 * Fixed POSIX answers: no console window, error mode zero, events ignored.
 */
#include "standin/hidden_state.h"

std::string hidden_state() { return "console-window=0 error-mode=0"; }

void set_parent_event(std::uint64_t) {}
