// The carried web-view runtime installer's bytes and digest, as the build
// embedded them.  Kept out of the library: only the window programs link it,
// so no test program carries the installer.
#include "shell/carried_installer.h"

#include "payload_digests.h"

#if KINST_CARRIED_WEBVIEW2_PRESENT
extern "C" const std::byte kinst_payload_webview2_begin[];
extern "C" const std::byte kinst_payload_webview2_end[];
#endif

namespace kinst {

Payload carried_webview2_installer() {
#if KINST_CARRIED_WEBVIEW2_PRESENT
  return Payload{std::span<const std::byte>(kinst_payload_webview2_begin, kinst_payload_webview2_end),
                 KINST_CARRIED_WEBVIEW2_SHA256};
#else
  return Payload{};
#endif
}

}  // namespace kinst
