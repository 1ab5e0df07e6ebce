// Text placed inside a PowerShell script between single quotes, where the
// script's meaning must not change whatever the text holds.
#pragma once

#include <string>
#include <string_view>

namespace kinst {

// Doubles every single quotation mark so the text can stand between single
// quotes in a PowerShell script.  PowerShell also ends such a string at the
// typographic quotes U+2018..U+201B, so those are doubled as well.
std::string quote_powershell_literal(std::string_view text);

}  // namespace kinst
