#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"

namespace kinst::os {

struct NewFile::Handle {
  int fd = -1;
};

NewFile::NewFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
NewFile::~NewFile() {
  if (handle_ && handle_->fd >= 0) ::close(handle_->fd);
}

std::expected<void, std::error_code> NewFile::write(std::span<const std::byte> data) {
  while (!data.empty()) {
    ssize_t n = ::write(handle_->fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> NewFile::close() {
  int fd = std::exchange(handle_->fd, -1);
  if (fd >= 0 && ::close(fd) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return {};
}

std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path, bool executable) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  auto handle = std::make_unique<NewFile::Handle>();
  handle->fd = fd;
  return NewFile(std::move(handle));
}

std::expected<void, std::error_code> remove_tree_no_follow(const std::filesystem::path& path) {
  // remove_all looks at entries without following links, so a link is
  // unlinked and its target left alone.
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return std::unexpected(error);
  return {};
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::string error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace kinst::os
