// The web-view runtime installer the window program carries, with the digest
// the build computed for it (empty when the build was given none: Linux
// builds, and Windows builds without the file).  Defined by the generated
// kinst_carried_webview2 library, which only the window programs link.
#pragma once

#include "platform/payload.h"

namespace kinst {

Payload carried_webview2_installer();

}  // namespace kinst
