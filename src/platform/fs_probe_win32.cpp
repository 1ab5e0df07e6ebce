/*
 * Windows versions of the probe calls: GetLastError and WSAGetLastError codes are wrapped in the
 * system category, classified by their raw numbers, and used for the metadata and loopback-listen
 * failures. Metadata comes from an open handle, and Winsock is started once for the whole process
 * before any socket is made.
 */
#include "platform/fs_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <array>

namespace kinst::fs_probe {
namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }
std::error_code last_socket_error() { return std::error_code(::WSAGetLastError(), std::system_category()); }

}  // namespace

ErrorClass classify_system_error(const std::error_code& error) {
  // Errors of the generic category, as std::errc values give, fall to Other here, unlike on POSIX.
  if (error.category() != std::system_category()) return ErrorClass::Other;
  switch (error.value()) {
    // The raw system-category values are compared as numbers, grouped by the class they report.
    case 2: case 3: case 15: case 53: case 67:
      return ErrorClass::NotFound;
    case 5: case 10013:
      return ErrorClass::PermissionDenied;
    case 10048:
      return ErrorClass::AddressInUse;
    case 10061:
      return ErrorClass::ConnectionRefused;
    case 10035:
      return ErrorClass::WouldBlock;
    case 10060: case 121: case 258: case 995: case 1460:
    case 594: case 1053: case 1121: case 5910: case 7012: case 7040: case 8014: case 8226: case 9705:
    case 13805: case 15402: case 15403:
      return ErrorClass::TimedOut;
    default:
      return ErrorClass::Other;
  }
}

// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file, and the wide share flags
// keep a file others have open from failing the probe.
std::expected<PathMetadata, std::error_code> read_path_metadata(const std::filesystem::path& path) {
  // Opening the path (not reading the attributes of the name) follows links.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  // The error is taken before CloseHandle, which could reset the last error; the handle is closed
  // on both paths.
  BOOL ok = ::GetFileInformationByHandle(h, &info);
  std::error_code err = ok ? std::error_code() : last_error();
  ::CloseHandle(h);
  if (!ok) return std::unexpected(err);
  // Only the read-only attribute counts; file permissions are not looked at.
  return PathMetadata{(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0};
}

std::error_code listen_on_loopback_once(std::uint16_t port) {
  // The static local runs WSAStartup once, and concurrent first calls wait for it; a failed start
  // is remembered, so every later call fails here too.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return last_socket_error();
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes.
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_socket_error();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  std::error_code result;
  // listen runs only after bind succeeded, and the Winsock error is read before closesocket.
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 128) != 0) {
    result = last_socket_error();
  }
  ::closesocket(s);
  return result;
}

}  // namespace kinst::fs_probe
