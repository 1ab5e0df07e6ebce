/*
 * Wraps the git setup bytes linked in between two extern symbols as a Payload with
 * KINST_CARRIED_GIT_SHA256; otherwise gives a default Payload.
 */
#include "support/payload.h"

#include "payload_digests.h"

#if KINST_CARRIED_GIT_PRESENT
extern "C" const std::byte kinst_payload_git_setup_begin[];
extern "C" const std::byte kinst_payload_git_setup_end[];
#endif

namespace kinst {

Payload carried_git_setup() {
#if KINST_CARRIED_GIT_PRESENT
  return Payload{std::span<const std::byte>(kinst_payload_git_setup_begin, kinst_payload_git_setup_end),
                 KINST_CARRIED_GIT_SHA256};
#else
  return Payload{};
#endif
}

}  // namespace kinst
