// POSIX implementation of the network probes.
#include "platform/network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace kinst::os {

std::error_code listen_on_loopback_once(std::uint16_t port) {
  // SOCK_CLOEXEC keeps children from inheriting the socket, and no address sharing is set, so a
  // port still held elsewhere fails to bind.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::error_code(errno, std::system_category());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::error_code result;
  // Short-circuit: listen runs only when bind succeeded, and errno is captured before close can
  // change it.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    result = std::error_code(errno, std::system_category());
  }
  ::close(fd);
  return result;
}

}  // namespace kinst::os
