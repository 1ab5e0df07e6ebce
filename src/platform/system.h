// What the system says about itself and the services it offers the whole
// program: its identity for the environment report, the text and class of a
// system error, the environment block, random bytes, and the few Windows-only
// facilities (registry strings, the error box, the default URL handler, the
// console code page, the environment-change broadcast).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/env.h"

namespace kinst::os {

struct OsIdentity {
  std::string os;
  std::string arch;
  // The system's own version text where it gives one directly; on Windows
  // the version comes from the command interpreter's banner instead.
  std::optional<std::string> version;
};

OsIdentity os_identity();

// The command interpreter of the system folder whose "ver" banner carries
// the Windows version and build; nothing on systems without one.
std::optional<std::filesystem::path> version_banner_program();

// ---------------------------------------------------------------- errors

// A system error as text for the user: the system's description of it (UTF-8,
// in the system's language) followed by " (os error N)".  Every system error
// text of the program comes from here.
std::string error_text(const std::error_code& error);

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

// ---------------------------------------------------------------- environment

// The variables of this process now (names and values as UTF-8).
EnvEntries current_environment();

// Sets a variable in this process's own environment, where a library the
// process loads reads it and passes it on to the programs it starts (the
// web view's browser process).  Only at start-up, before any other thread
// exists; the snapshot of `process_env()` taken before is left as it was, so
// the programs the installer itself starts do not receive the variable.
void set_variable_before_threads(std::string_view name, std::string_view value);

// Tells the programs that are running that the user's environment variables
// changed (Windows: WM_SETTINGCHANGE with "Environment" to every top-level
// window, as a variable written to the registry is otherwise seen only after
// the next sign-in by what Explorer starts).  Each window gets at most
// `per_window` and hung ones are skipped.  Nothing to do elsewhere.
void broadcast_environment_change(std::chrono::milliseconds per_window = std::chrono::seconds(5));

// ---------------------------------------------------------------- text

// A text as a console program of this system reads it from a script file:
// on Windows in the OEM code page, or nothing when a character has no form
// there; elsewhere the UTF-8 text itself.
std::optional<std::string> encode_for_console(std::string_view utf8);

// ---------------------------------------------------------------- services

// Bytes from the system's secure random source; false when it failed.
bool random_bytes(std::span<std::byte> out);

// The parts of the registry the web-view runtime lookup reads: the current
// user's, and the machine's 32-bit view.
enum class RegistryRoot { current_user, local_machine_32 };

// Windows only: a string value of the registry (nothing when the key or the
// value is missing or not a string), the modal error box, and the default
// handler for a URL.  On other systems they answer nothing / do nothing.
std::optional<std::string> read_registry_string(RegistryRoot root, std::string_view key, std::string_view value);
void show_error_message_box(std::string_view text, std::string_view caption);
std::expected<void, std::string> open_with_default_handler(std::string_view url);

}  // namespace kinst::os
