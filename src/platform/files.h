// File operations whose guarantees the standard library does not give on
// every system: exclusive creation, removal that never follows a link, and
// the current process id; and the text of a system error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace kinst::os {

// A file created by create_new_file, open for writing.
class NewFile {
 public:
  NewFile(NewFile&&) noexcept;
  NewFile& operator=(NewFile&&) noexcept;
  ~NewFile();  // closes when still open

  std::expected<void, std::error_code> write(std::span<const std::byte> data);
  std::expected<void, std::error_code> close();

 private:
  friend std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path&, bool);
  struct Handle;
  explicit NewFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// Creates the file anew for writing; fails when anything exists at the path.
// An executable file may be run by its owner (on systems that mark that).
std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path, bool executable);

// Removes the path and everything below it.  A symbolic link or junction, at
// the top or anywhere below, is removed itself and never followed.  Nothing
// at the path is success.
std::expected<void, std::error_code> remove_tree_no_follow(const std::filesystem::path& path);

std::uint32_t current_process_id();

// A system error as text for the user: the system's description of it (UTF-8,
// in the system's language) followed by " (os error N)".  Every system error
// text of the program comes from here.
std::string error_text(const std::error_code& error);

}  // namespace kinst::os
