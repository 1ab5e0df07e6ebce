// What a stand-in reports about how it was started: whether it got a console
// window, which error mode it inherited, and whether a handle of the process
// that started it reached it.  Only Windows has any of these.
#pragma once

#include <cstdint>
#include <string>

std::string hidden_state();

// Sets the event under this handle value when there is one.  Given the value
// of an event the parent made inheritable, the parent sees its event set only
// if the handle reached this process.
void set_parent_event(std::uint64_t handle_value);
