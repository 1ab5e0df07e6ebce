// Windows implementation of the network probes (Winsock).
#include "platform/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <array>

namespace kinst::os {
namespace {

// Winsock errors are wrapped in the system category so the probes classify them like other system
// errors.
std::error_code last_socket_error() { return std::error_code(::WSAGetLastError(), std::system_category()); }

}  // namespace

std::error_code listen_on_loopback_once(std::uint16_t port) {
  // WSAStartup runs once per process through the static local; after a failed start every call
  // returns here.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return last_socket_error();
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of children.
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_socket_error();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  std::error_code result;
  // listen runs only after bind succeeded, and the error is read before closesocket.
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 128) != 0) {
    result = last_socket_error();
  }
  ::closesocket(s);
  return result;
}

}  // namespace kinst::os
