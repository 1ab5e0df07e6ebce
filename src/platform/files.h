// Every file and folder operation of the program: the ones whose guarantees
// the standard library does not give on every system (exclusive creation,
// removal that never follows a link, the steps of a file write that is
// flushed to disk before it replaces the old file in one move) and the plain
// ones, kept here so that no other part of the program writes files itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

// True for the error of a create_new_file whose path was taken.
bool is_exists_error(const std::error_code& error);

// Removes the path and everything below it.  A symbolic link or junction, at
// the top or anywhere below, is removed itself and never followed.  Nothing
// at the path is success.
std::expected<void, std::error_code> remove_tree_no_follow(const std::filesystem::path& path);

// True when the file is gone afterwards because of this call.
bool remove_file(const std::filesystem::path& path);

// Removes the file; nothing at the path (or a parent that is not a folder)
// is success too.
std::expected<void, std::error_code> remove_file_if_present(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is success.
std::expected<void, std::error_code> create_folders(const std::filesystem::path& path);

// A regular file (links followed) that exists.
bool is_regular_file(const std::filesystem::path& path);

// The folder the system's temporary-path query names.
std::filesystem::path temp_folder();

// Last-modification time, or nothing when the metadata cannot be read.
std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path);

struct PathMetadata {
  // The system's read-only mark: the read-only attribute on Windows, no write
  // permission for anyone elsewhere.
  bool read_only = false;
};

// Metadata of the path, links followed.
std::expected<PathMetadata, std::error_code> read_path_metadata(const std::filesystem::path& path);

// ------------------------------------------------------- configuration files
// Missing files fail with std::errc::no_such_file_or_directory and an
// existing target of copy_to_new_file with std::errc::file_exists, on every
// system; other failures carry the system's own error.

// True when the system gives the path's metadata (links are followed).
bool has_metadata(const std::filesystem::path& path);

// The file's whole content.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Reads the file from start to end and hands each piece read to `piece`, so
// that a large file is never held whole.
std::expected<void, std::error_code> read_file_in_pieces(const std::filesystem::path& path,
                                                         const std::function<void(std::string_view)>& piece);

// Copies the file to `to`, which must not exist yet; the copy gets the
// original's permission bits.  A failed copy leaves no file at `to`.
std::expected<void, std::error_code> copy_to_new_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

// Creates the file or truncates the one there, writes the bytes and closes
// it.  On POSIX the file is readable and writable by its owner alone.
std::expected<void, std::error_code> write_truncating(const std::filesystem::path& path, std::string_view bytes);

// Opens the file again for reading and writing (never creating or
// truncating it; on Windows shared for reading, writing and deleting),
// flushes it to the disk and closes it.  On POSIX it first takes the
// permission bits of `permissions_of` when that file exists, so that a file
// moved over another keeps who may read it.
enum class FlushStep { open, flush };
struct FlushError {
  FlushStep step;
  std::error_code error;
};
std::expected<void, FlushError> flush_to_disk(const std::filesystem::path& path,
                                              const std::filesystem::path& permissions_of);

// Moves `from` onto `to` in one step, replacing a file there, and returns
// once the move itself is on the disk (POSIX: rename, then the folder is
// flushed; Windows: MoveFileExW with REPLACE_EXISTING and WRITE_THROUGH).
std::expected<void, std::error_code> move_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

// Renames the folder (or file) `from` to `to`, where nothing may be yet.
// Both are on one volume.
std::expected<void, std::error_code> rename_to_new_path(const std::filesystem::path& from,
                                                        const std::filesystem::path& to);

}  // namespace kinst::os
