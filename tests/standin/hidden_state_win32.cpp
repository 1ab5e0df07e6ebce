/*
 * Reports whether this process has a console window and its error mode, and sets an event given
 * its raw handle value.
 */
#include <windows.h>

#include <string>

#include "standin/hidden_state.h"

std::string hidden_state() {
  return "console-window=" + std::string(::GetConsoleWindow() != nullptr ? "1" : "0") +
         " error-mode=" + std::to_string(::GetErrorMode());
}

void set_parent_event(std::uint64_t handle_value) {
  ::SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle_value)));
}
