/*
 * Hex SHA-256 digests of a byte span, or of a file read in 64 KiB chunks through the incremental
 * Sha256.
 */
#include "support/sha256.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace kinst {

std::string sha256_hex(std::span<const std::byte> data) {
  Sha256 digest;
  digest.update(data);
  return digest.finish_hex();
}

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory).message());
  Sha256 digest;
  std::vector<char> buffer(1 << 16);
  // A short last read still adds its gcount bytes; because reaching end of file also sets fail,
  // only bad() counts as a read error.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = in.gcount();
    if (got > 0) digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error).message());
  return digest.finish_hex();
}

}  // namespace kinst
