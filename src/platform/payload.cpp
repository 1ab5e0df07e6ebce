// The carried programs' bytes, as the build embedded them, with their digests.
#include "platform/payload.h"

#include "payload_digests.h"
#include "platform/sha256.h"

#if KINST_CARRIED_GIT_SETUP_PRESENT
// Symbols the build places around the embedded setup program; the range between them is its bytes.
extern "C" const std::byte kinst_payload_git_setup_begin[];
extern "C" const std::byte kinst_payload_git_setup_end[];
#endif
#if KINST_CARRIED_UV_PRESENT
extern "C" const std::byte kinst_payload_uv_begin[];
extern "C" const std::byte kinst_payload_uv_end[];
#endif

namespace kinst {

// The digest is recomputed over the bytes and compared as text with the stored lower-case
// hexadecimal digest.
bool Payload::intact() const { return present() && sha256_hex(bytes) == sha256; }

Payload carried_git_setup() {
#if KINST_CARRIED_GIT_SETUP_PRESENT
  return Payload{std::span<const std::byte>(kinst_payload_git_setup_begin, kinst_payload_git_setup_end),
                 KINST_CARRIED_GIT_SETUP_SHA256};
#else
  // A build without the program gives an empty payload, for which present and intact are false.
  return Payload{};
#endif
}

Payload carried_uv() {
#if KINST_CARRIED_UV_PRESENT
  return Payload{std::span<const std::byte>(kinst_payload_uv_begin, kinst_payload_uv_end), KINST_CARRIED_UV_SHA256};
#else
  return Payload{};
#endif
}

}  // namespace kinst
