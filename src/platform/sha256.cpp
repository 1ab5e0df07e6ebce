// The one-call digests of bytes and of a file, over the incremental digest
// the platform layer implements.
#include "platform/sha256.h"

#include "platform/files.h"
#include "platform/system.h"

namespace kinst {

std::string sha256_hex(std::span<const std::byte> data) {
  Sha256 digest;
  digest.update(data);
  return digest.finish_hex();
}

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file) {
  Sha256 digest;
  auto read = os::read_file_in_pieces(file, [&digest](std::string_view piece) { digest.update(piece); });
  if (!read) return std::unexpected(os::error_text(read.error()));
  return digest.finish_hex();
}

}  // namespace kinst
