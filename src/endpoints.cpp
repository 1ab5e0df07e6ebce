/*
 * Hands out one default-built Endpoints, made once on first use.
 */
#include "endpoints.h"

namespace kinst {

const Endpoints& default_endpoints() {
  static const Endpoints endpoints;
  return endpoints;
}

}  // namespace kinst
