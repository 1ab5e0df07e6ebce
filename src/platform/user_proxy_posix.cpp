// Outside Windows the installer's requests keep libcurl's own handling of the
// proxy variables: no chooser.
#include "platform/user_proxy.h"

namespace kinst::os {

http::ProxyChooser user_proxy_chooser(Env) { return {}; }

}  // namespace kinst::os
