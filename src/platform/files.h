// Every file and folder operation of the program: the ones whose guarantees
// the standard library does not give on every system (exclusive creation,
// removal that never follows a link, the steps of a file write that is
// flushed to disk before it replaces the old file in one move) and the plain
// ones, kept here so that no other part of the program writes files itself.
#pragma once

#include <chrono>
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
  // Flushes what was written to the disk.
  std::expected<void, std::error_code> flush();
  // Gives the file the permission bits of the file at `path` (links
  // followed), so that a file put in another's place keeps who may read it.
  // Nothing on Windows, where the folder's inherited rights apply.
  std::expected<void, std::error_code> take_permissions_of(const std::filesystem::path& path);
  std::expected<void, std::error_code> close();

 private:
  friend std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path&, bool);
  struct Handle;
  explicit NewFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// Creates the file anew for writing; fails when anything exists at the path,
// a link included, which is never followed (POSIX O_CREAT|O_EXCL|O_NOFOLLOW,
// Windows CREATE_NEW).  The file is its owner's alone; an executable file may
// be run by its owner (on systems that mark that).
std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path, bool executable);

// A new file under a name no one can guess: `pattern` with a dot and 16
// random hexadecimal digits put before its extension ("a/x.json.tmp" gives
// "a/x.json.<random>.tmp").  Created as create_new_file does, so whatever
// another program placed in the folder beforehand is never written through.
struct UniqueFile {
  NewFile file;
  std::filesystem::path path;
};
std::expected<UniqueFile, std::error_code> create_unique_file(const std::filesystem::path& pattern, bool executable);

// The stem of a name create_unique_file gives for a pattern with this
// extension ("x.json.0123456789abcdef.tmp" gives "x.json" for ".tmp"), or
// none for a name of any other form.
std::optional<std::filesystem::path> unique_name_stem(const std::filesystem::path& name,
                                                      const std::filesystem::path& extension);

// Removes the regular files directly in `folder` whose names `is_leftover`
// accepts and that were last changed at least `min_age` ago.  A link is
// never followed and is left alone with folders and anything else at such a
// name; a file that cannot be removed stays.  Nothing is reported: it is
// tidying, and what stays does no harm.
void remove_stale_files(const std::filesystem::path& folder,
                        const std::function<bool(const std::filesystem::path& name)>& is_leftover,
                        std::chrono::seconds min_age);

// A regular file open for reading.  Opening never blocks: a FIFO, a device
// or a folder at the path is refused, not waited on.
enum class ReadFailure { missing, not_regular, too_large, failed };
struct ReadError {
  ReadFailure failure;
  std::error_code error;  // the system's error, when there is one
};
class RegularFile {
 public:
  static std::expected<RegularFile, ReadError> open(const std::filesystem::path& path);
  RegularFile(RegularFile&&) noexcept;
  RegularFile& operator=(RegularFile&&) noexcept;
  ~RegularFile();

  std::uint64_t size() const { return size_; }
  // Reads at most the buffer's size; 0 at the end of the file.
  std::expected<std::size_t, std::error_code> read(std::span<char> buffer);

 private:
  struct Handle;
  RegularFile(std::unique_ptr<Handle> handle, std::uint64_t size);
  std::unique_ptr<Handle> handle_;
  std::uint64_t size_ = 0;
};

// The whole content of a regular file of at most `max_bytes`; a larger one
// is refused before more than `max_bytes` + 1 bytes are read.
std::expected<std::string, ReadError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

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

// Reads the file from start to end and hands each piece read to `piece`, so
// that a large file is never held whole.
std::expected<void, std::error_code> read_file_in_pieces(const std::filesystem::path& path,
                                                         const std::function<void(std::string_view)>& piece);

// Copies the regular file `from` to `to`, which must not exist yet (an
// existing `to` fails with std::errc::file_exists and is left as it is).
// The copy is written under a name of its own beside `to`, flushed to the
// disk and only then given the name `to`, so that `to` is whole or absent,
// whenever the program stops; it gets the original's permission bits.
std::expected<void, std::error_code> copy_to_new_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

// The one way the program writes a file in place of another: the bytes go
// into a new file created by create_unique_file from `temp_pattern` (beside
// `target`), which is flushed to the disk and then moved over `target` in
// one step, so that readers see the old file or the whole new one.  A
// replaced file's permission bits are kept.  Whatever fails, the temporary
// file is removed and `target` is as it was.
enum class WriteStep { write, flush, move };
struct WriteError {
  WriteStep step;
  std::error_code error;
};
std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                      const std::filesystem::path& temp_pattern);
// The same with the pattern `target` + ".tmp".
std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Moves `from` onto `to` in one step, replacing a file there, and returns
// once the move itself is on the disk (POSIX: rename, then the folder is
// flushed; Windows: MoveFileExW with REPLACE_EXISTING and WRITE_THROUGH).
std::expected<void, std::error_code> move_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

// Renames the folder (or file) `from` to `to`, where nothing may be yet: a
// file or link at `to` fails with std::errc::file_exists and stays.  Both
// are on one volume.
std::expected<void, std::error_code> rename_to_new_path(const std::filesystem::path& from,
                                                        const std::filesystem::path& to);

}  // namespace kinst::os
