#include "shell/opener.h"

#include <array>

namespace kinst::shell {

bool opener_allows(std::string_view url) {
  // Patterns "mailto:*", "tel:*", "http://*", "https://*" and the Store's
  // "ms-windows-store://" addresses; compared as written (no case folding),
  // so anything else, "file:" above all, is refused.
  static constexpr std::array<std::string_view, 5> kPrefixes = {"mailto:", "tel:", "http://", "https://",
                                                                "ms-windows-store://"};
  for (auto prefix : kPrefixes) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace kinst::shell
