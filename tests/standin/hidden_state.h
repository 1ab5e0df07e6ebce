// What a stand-in reports about how it was started: whether it got a console
// window and which error mode it inherited.  Only Windows has either.
#pragma once

#include <string>

std::string hidden_state();
