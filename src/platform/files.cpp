// The file operations that are built the same way on every system, on top of
// the system-specific ones or the standard library.
#include "platform/files.h"

namespace kinst::os {

std::expected<void, std::error_code> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(error);
  return {};
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  std::string out;
  auto read = read_file_in_pieces(path, [&out](std::string_view bytes) { out.append(bytes); });
  if (!read) return std::unexpected(read.error());
  return out;
}

}  // namespace kinst::os
