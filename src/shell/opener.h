// Which addresses the page may hand to the system's default handler.
#pragma once

#include <string_view>

namespace kinst::shell {

bool opener_allows(std::string_view url);

}  // namespace kinst::shell
