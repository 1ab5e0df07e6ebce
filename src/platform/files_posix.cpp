// POSIX implementation of the file and folder operations.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace kinst::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// One read, retried when a signal interrupts it; 0 at the end of the file.
std::expected<std::size_t, std::error_code> read_some(int fd, std::span<char> buffer) {
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// Closes on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports what close says (a late write error shows here).
  std::expected<void, std::error_code> close() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(last_error());
    return {};
  }

 private:
  int fd_;
};

int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A new or changed name is durable only once the folder holding it is
// flushed.  The change has happened either way, so a failure here is not
// reported.
void flush_folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  Fd dir(open_retrying(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY));
  if (dir.valid()) (void)::fsync(dir.get());
}

}  // namespace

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
  return write_all(handle_->fd, data);
}

std::expected<void, std::error_code> NewFile::flush() {
  if (::fsync(handle_->fd) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> NewFile::take_permissions_of(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || ::fchmod(handle_->fd, info.st_mode & 07777) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> NewFile::close() {
  int fd = std::exchange(handle_->fd, -1);
  if (fd >= 0 && ::close(fd) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return {};
}

std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path, bool executable) {
  // The mode is narrowed by the umask, never widened: a new file is private.
  int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, executable ? 0700 : 0600);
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

bool has_metadata(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, std::error_code> read_file_in_pieces(const std::filesystem::path& path,
                                                         const std::function<void(std::string_view)>& piece) {
  Fd fd(open_retrying(path, O_RDONLY));
  if (!fd.valid()) return std::unexpected(last_error());
  std::array<char, 65536> buffer;
  while (true) {
    auto n = read_some(fd.get(), buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    piece(std::string_view(buffer.data(), *n));
  }
}

struct RegularFile::Handle {
  int fd = -1;
};

RegularFile::RegularFile(std::unique_ptr<Handle> handle, std::uint64_t size) : handle_(std::move(handle)), size_(size) {}
RegularFile::RegularFile(RegularFile&&) noexcept = default;
RegularFile& RegularFile::operator=(RegularFile&&) noexcept = default;
RegularFile::~RegularFile() {
  if (handle_ && handle_->fd >= 0) ::close(handle_->fd);
}

std::expected<RegularFile, ReadError> RegularFile::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK opening a FIFO waits for a writer, possibly forever;
  // the type is then checked on the open descriptor, not on the name.
  Fd fd(open_retrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return std::unexpected(ReadError{missing ? ReadFailure::missing : ReadFailure::failed, last_error()});
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(ReadError{ReadFailure::failed, last_error()});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadError{ReadFailure::not_regular, {}});
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(ReadError{ReadFailure::failed, last_error()});
  }
  auto handle = std::make_unique<Handle>();
  handle->fd = fd.release();
  return RegularFile(std::move(handle), static_cast<std::uint64_t>(info.st_size));
}

std::expected<std::size_t, std::error_code> RegularFile::read(std::span<char> buffer) {
  return read_some(handle_->fd, buffer);
}

std::expected<void, std::error_code> move_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  flush_folder_of(to);
  return {};
}

void remove_stale_files(const std::filesystem::path& folder,
                        const std::function<bool(const std::filesystem::path& name)>& is_leftover,
                        std::chrono::seconds min_age) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  // The names first, then the removals: a folder changed while it is read
  // may list a name twice or not at all.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && is_leftover(std::filesystem::path(name))) names.emplace_back(name);
  }
  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : names) {
    // The name's own entry, a link not followed; unlinking removes the
    // name, never what a link names.
    struct stat info;
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (now - changed >= min_age) (void)::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

bool is_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) return "/tmp";
  return dir;
}

std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

bool remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

std::expected<PathMetadata, std::error_code> read_path_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return PathMetadata{(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0};
}

std::expected<void, std::error_code> remove_file_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
  return std::unexpected(last_error());
}

std::expected<void, std::error_code> rename_to_new_path(const std::filesystem::path& from,
                                                        const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    flush_folder_of(to);
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return std::unexpected(last_error());
  // A file system without the no-replace rename: a hard link is refused
  // when the name is taken; a folder (which takes no hard link) is renamed
  // after a look at the name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    (void)::unlink(from.c_str());
    flush_folder_of(to);
    return {};
  }
  if (errno == EEXIST) return std::unexpected(last_error());
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) return std::unexpected(std::make_error_code(std::errc::file_exists));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  flush_folder_of(to);
  return {};
}

bool is_exists_error(const std::error_code& error) {
  return error == std::errc::file_exists;
}

}  // namespace kinst::os
