// POSIX implementation of the system facts and services.
#include "platform/system.h"
#include "support/case_fold.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

// The C runtime's array of "NAME=value" strings, ended by a null pointer.
extern char** environ;

namespace kinst::os {

OsIdentity os_identity() {
  struct utsname u {};
  if (::uname(&u) != 0) return OsIdentity{"linux", "x86_64", std::nullopt};
  // When uname fails, fixed values come back without a version; otherwise the kernel name is
  // lowered, so "Linux" becomes "linux".
  return OsIdentity{ascii_lower(u.sysname), u.machine, std::string(u.release)};
}

std::optional<std::filesystem::path> version_banner_program() { return std::nullopt; }

EnvEntries current_environment() {
  EnvEntries entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    // Entries without '=' or with an empty name are skipped; only the first '=' splits, so "A=b=c"
    // gives name A and value "b=c".
    if (eq == std::string_view::npos || eq == 0) continue;
    entries.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return entries;
}

void set_variable_before_threads(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

// Programs here read their environment from their parent, not a registry.
void broadcast_environment_change(std::chrono::milliseconds) {}

std::optional<std::string> encode_for_console(std::string_view utf8) { return std::string(utf8); }

std::string error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

bool random_bytes(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may fill fewer bytes than asked, so the loop resumes at done; an interrupted call
    // is retried, and any other error gives false.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_registry_string(RegistryRoot, std::string_view, std::string_view) {
  return std::nullopt;
}

void show_error_message_box(std::string_view text, std::string_view caption) {
  // With no graphical box here, caption and text go to standard error, flushed at once.
  std::cerr << caption << ": " << text << '\n';
  std::cerr.flush();
}

std::expected<void, std::string> open_with_default_handler(std::string_view) {
  return std::unexpected(std::string("no default URL handler is reachable from this layer"));
}

ErrorClass classify_system_error(const std::error_code& error) {
  // Only the system and generic categories hold errno values; other categories may reuse the same
  // numbers, so they are classed Other.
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
    // EWOULDBLOCK gets its own label only where it differs from EAGAIN, as a duplicate case label
    // would not compile.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
      return ErrorClass::WouldBlock;
    case ETIMEDOUT:
    // A cancelled operation is also classed as timed out.
    case ECANCELED:
      return ErrorClass::TimedOut;
    default:
      return ErrorClass::Other;
  }
}
}  // namespace kinst::os
