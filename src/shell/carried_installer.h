// The web-view runtime installer the executable carries (empty when the build
// was given none: Linux builds, and Windows builds without the payload).
#pragma once

#include <cstddef>
#include <span>

namespace kinst {

std::span<const std::byte> carried_webview2_installer();

}  // namespace kinst
