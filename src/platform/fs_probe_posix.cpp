/*
 * POSIX versions of the probe calls: errno values are sorted into error classes, stat gives the
 * read-only mark, and a loopback port is bound, listened on and closed. Each failure is returned
 * as an errno-based system error, so classify_system_error can sort it.
 */
#include "platform/fs_probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace kinst::fs_probe {

ErrorClass classify_system_error(const std::error_code& error) {
  // Only system and generic categories carry errno values; anything else, such as a resolver
  // error, is Other.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return ErrorClass::Other;  // resolver categories and the like
  }
  switch (error.value()) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return ErrorClass::NotFound;
    case EACCES:
    case EPERM:
      return ErrorClass::PermissionDenied;
    case EADDRINUSE:
      return ErrorClass::AddressInUse;
    case ECONNREFUSED:
      return ErrorClass::ConnectionRefused;
    // The guard keeps a duplicate case label out where EWOULDBLOCK and EAGAIN are the same value.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
      return ErrorClass::WouldBlock;
    case ETIMEDOUT:
    // A cancelled operation is reported in the same class as a timeout.
    case ECANCELED:
      return ErrorClass::TimedOut;
    default:
      return ErrorClass::Other;
  }
}

std::expected<PathMetadata, std::error_code> read_path_metadata(const std::filesystem::path& path) {
  struct stat st {};
  // errno is read at once, before any other call can overwrite it.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  // Read-only only when no write bit is set for owner, group or others; a file writable by its
  // group alone is not read-only.
  return PathMetadata{(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0};
}

std::error_code listen_on_loopback_once(std::uint16_t port) {
  // SOCK_CLOEXEC keeps the socket out of children, and no SO_REUSEADDR is set, so a port still
  // held elsewhere fails to bind.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::error_code(errno, std::system_category());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::error_code result;
  // listen runs only after bind succeeded, and errno is saved before close, which could change it.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    result = std::error_code(errno, std::system_category());
  }
  ::close(fd);
  return result;
}

}  // namespace kinst::fs_probe
