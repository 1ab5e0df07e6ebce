// Operating-system calls of the start-up and the window: files in the
// temporary folder, child processes, threads with a chosen stack, random
// bytes, and the few Windows-only queries the start-up needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinst::os {

// The folder the system's temporary-path query names.
std::filesystem::path temp_folder();

std::uint32_t process_id();

enum class NewFileFailure { exists, create_failed, write_failed };
struct NewFileError {
  NewFileFailure kind;
  std::string text;  // system error text
};
// Creates the file, failing when anything (a file, a link) is already there,
// and writes the bytes straight from the caller's memory.  On a failed write
// the partly written file is left for the caller to judge.
std::expected<void, NewFileError> write_new_file(const std::filesystem::path& path,
                                                 std::span<const std::byte> bytes);

// Last-modification time, or nothing when the metadata cannot be read.
std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path);

// True when the file is gone afterwards because of this call.
bool remove_file(const std::filesystem::path& path);

// Runs the program with the arguments (no console window, no shell) and
// waits for it without a time limit.  The exit code as the system reports
// it, or the system error text when it could not be started or waited for.
std::expected<std::uint32_t, std::string> run_and_wait(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args);

// Runs the work on a new thread with exactly this stack size and joins it.
// False when the thread could not be created (the work did not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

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
