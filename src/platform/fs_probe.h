// The system calls the environment detector's probes make: file metadata, a
// one-shot loopback listen, and the sorting of system errors into the
// classes the probes report by.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace kinst::fs_probe {

enum class ErrorClass : std::uint8_t {
  NotFound,
  PermissionDenied,
  AddressInUse,
  ConnectionRefused,
  WouldBlock,
  TimedOut,
  Other,
};

// The class of a system error (file, socket or resolver error).
ErrorClass classify_system_error(const std::error_code& error);

struct PathMetadata {
  // The system's read-only mark: the read-only attribute on Windows, no write
  // permission for anyone elsewhere.
  bool read_only = false;
};

// Metadata of the path, links followed.
std::expected<PathMetadata, std::error_code> read_path_metadata(const std::filesystem::path& path);

// Takes the IPv4 loopback port as a server would (a socket children do not
// inherit, no address sharing, backlog 128) and releases it at once.  The
// error of the step that failed, or none.
std::error_code listen_on_loopback_once(std::uint16_t port);

}  // namespace kinst::fs_probe
