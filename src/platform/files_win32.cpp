// Windows implementation of the file and folder operations.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/wide_text.h"

namespace kinst::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

// The two failures callers tell apart get their portable names.
std::error_code last_file_error() {
  const DWORD code = GetLastError();
  // A missing file and a missing parent folder both become no_such_file_or_directory, the portable
  // name the header promises for missing files on every system.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  // Windows reports a taken name with either code depending on the call; both become
  // errc::file_exists, so callers compare against one value.
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
  return std::error_code(static_cast<int>(code), std::system_category());
}

std::expected<void, std::error_code> write_all(HANDLE file, std::span<const std::byte> data) {
  while (!data.empty()) {
    // WriteFile takes a DWORD count, so each call writes at most 2^30 bytes: a 3 GiB span goes out
    // in at least three calls.
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), piece, &written, nullptr)) return std::unexpected(last_error());
    // A partial write moves the span forward by `written` bytes and the loop sends the remainder.
    data = data.subspan(written);
  }
  return {};
}

// Closes on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Hands the handle on without closing it, as RegularFile::open does when the handle moves into
  // RegularFile::Handle.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  std::expected<void, std::error_code> close() {
    // The member is cleared before CloseHandle, so the destructor never closes the same handle a
    // second time, even when CloseHandle fails.
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) return std::unexpected(last_error());
    return {};
  }

 private:
  HANDLE handle_;
};

// For the members of classes that have a Handle of their own.
using ScopedHandle = Handle;

// Every share mode is granted, so opening for reading never blocks other programs from writing,
// renaming or deleting the file meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Removes one entry; a folder is emptied first unless it is a reparse point
// (symbolic link or junction), which is removed without entering it.
bool remove_entry(const std::wstring& path, DWORD attributes, std::error_code& error) {
  // A read-only entry cannot be deleted, so the mark is cleared first; the result is not checked,
  // and a failure shows up as the delete's own error.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  bool is_dir = attributes & FILE_ATTRIBUTE_DIRECTORY;
  bool is_link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  // A reparse point that is a folder is not listed, so the contents of what a junction names stay
  // untouched.
  if (is_dir && !is_link) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // The first child that fails stops the walk with its error in `error`; entries already
        // removed stay removed.
        if (!remove_entry(path + L"\\" + name, data.dwFileAttributes, error)) {
          FindClose(find);
          return false;
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  // A folder-type reparse point goes through RemoveDirectoryW, which removes the link entry
  // itself.
  BOOL ok = is_dir ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!ok) {
    error = last_error();
    return false;
  }
  return true;
}

}  // namespace

struct NewFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

NewFile::NewFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
// A moved-from NewFile has a null handle_, hence the check before the HANDLE is looked at.
NewFile::~NewFile() {
  if (handle_ && handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
}

std::expected<void, std::error_code> NewFile::write(std::span<const std::byte> data) {
  return write_all(handle_->file, data);
}

std::expected<void, std::error_code> NewFile::flush() {
  if (!FlushFileBuffers(handle_->file)) return std::unexpected(last_error());
  return {};
}

// Success with no change, so callers need no Windows branch; the new file keeps the rights
// inherited from its folder.
std::expected<void, std::error_code> NewFile::take_permissions_of(const std::filesystem::path&) { return {}; }

std::expected<void, std::error_code> NewFile::close() {
  HANDLE file = std::exchange(handle_->file, INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) return std::unexpected(last_error());
  return {};
}

// The executable flag is ignored. Share mode 0 keeps every other opener out until this handle is
// closed.
std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path, bool) {
  // CREATE_NEW fails on any existing name, a symbolic link's included.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The raw Win32 code is returned, not a portable one, which is why is_exists_error also accepts
  // ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS.
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  auto handle = std::make_unique<NewFile::Handle>();
  handle->file = file;
  return NewFile(std::move(handle));
}

std::expected<void, std::error_code> remove_tree_no_follow(const std::filesystem::path& path) {
  // GetFileAttributesW reads the name's own attributes, so a link at the top is seen as a reparse
  // point and removed, not followed.
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    // Nothing at the path, or a missing parent, counts as already removed.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return std::unexpected(std::error_code(static_cast<int>(code), std::system_category()));
  }
  std::error_code error;
  if (!remove_entry(path.wstring(), attributes, error)) return std::unexpected(error);
  return {};
}

bool has_metadata(const std::filesystem::path& path) {
  // Opening for no access follows links and works for folders too.
  Handle file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid();
}

std::expected<void, std::error_code> read_file_in_pieces(const std::filesystem::path& path,
                                                         const std::function<void(std::string_view)>& piece) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  // last_file_error turns a missing file into errc::no_such_file_or_directory, as on POSIX.
  if (!file.valid()) return std::unexpected(last_file_error());
  // One 64 KiB buffer is reused, so each view handed to `piece` is valid only until the next
  // ReadFile overwrites it.
  std::vector<char> buffer(65536);
  while (true) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      return std::unexpected(last_error());
    }
    // A successful read of 0 bytes marks the end of the file.
    if (read == 0) return {};
    piece(std::string_view(buffer.data(), read));
  }
}

struct RegularFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

RegularFile::RegularFile(std::unique_ptr<Handle> handle, std::uint64_t size) : handle_(std::move(handle)), size_(size) {}
RegularFile::RegularFile(RegularFile&&) noexcept = default;
RegularFile& RegularFile::operator=(RegularFile&&) noexcept = default;
RegularFile::~RegularFile() {
  if (handle_ && handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
}

// Inside a RegularFile member, plain `Handle` names RegularFile::Handle, so the closing wrapper is
// spelled ScopedHandle here.
std::expected<RegularFile, ReadError> RegularFile::open(const std::filesystem::path& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; whatever
  // opens is checked for being a file on a disk (not a pipe or a device).
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file.valid()) {
    const std::error_code error = last_file_error();
    // Compared with the portable code last_file_error produced, so a missing parent folder also
    // counts as missing.
    const bool missing = error == std::errc::no_such_file_or_directory;
    return std::unexpected(ReadError{missing ? ReadFailure::missing : ReadFailure::failed, error});
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected(ReadError{ReadFailure::not_regular, {}});
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(ReadError{ReadFailure::failed, last_error()});
  // A second guard: anything with the folder attribute is refused as not_regular, with no system
  // error, as on POSIX.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::unexpected(ReadError{ReadFailure::not_regular, {}});
  auto handle = std::make_unique<RegularFile::Handle>();
  handle->file = file.release();
  // The two 32-bit halves are joined: high 1 and low 16 give 4294967312 bytes.
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return RegularFile(std::move(handle), size);
}

std::expected<std::size_t, std::error_code> RegularFile::read(std::span<char> buffer) {
  DWORD read = 0;
  // The same 2^30 cap as write_all; a larger buffer simply gets a short read, which the header's
  // "at most" allows.
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(handle_->file, buffer.data(), piece, &read, nullptr)) return std::unexpected(last_error());
  return static_cast<std::size_t>(read);
}

std::expected<void, std::error_code> move_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  // REPLACE_EXISTING lets the move take a used name; WRITE_THROUGH makes the call return only once
  // the move is on the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_file_error());
  }
  return {};
}

void remove_stale_files(const std::filesystem::path& folder,
                        const std::function<bool(const std::filesystem::path& name)>& is_leftover,
                        std::chrono::seconds min_age) {
  // An empty folder means the current one, as on POSIX.
  const std::wstring base = folder.empty() ? std::wstring(L".") : folder.wstring();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((base + L"\\*").c_str(), &data);
  // A folder that cannot be listed ends the call silently, since nothing is reported.
  if (find == INVALID_HANDLE_VALUE) return;
  // The names first, then the removals, with the facts the listing gave.
  struct Candidate {
    std::wstring name;
    // The listing's FILETIME as one 64-bit count, so ages can be subtracted; no file is examined
    // again before deletion.
    ULARGE_INTEGER changed;
  };
  std::vector<Candidate> candidates;
  do {
    // A link (a reparse point of any kind) and a folder are never touched.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::wstring name = data.cFileName;
    if (!is_leftover(std::filesystem::path(name))) continue;
    ULARGE_INTEGER changed;
    changed.LowPart = data.ftLastWriteTime.dwLowDateTime;
    changed.HighPart = data.ftLastWriteTime.dwHighDateTime;
    candidates.push_back({name, changed});
  } while (FindNextFileW(find, &data));
  FindClose(find);

  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  ULARGE_INTEGER now;
  now.LowPart = now_time.dwLowDateTime;
  now.HighPart = now_time.dwHighDateTime;
  // File times count 100-nanosecond steps.
  const ULONGLONG age = static_cast<ULONGLONG>(min_age.count()) * 10'000'000ULL;
  for (const Candidate& c : candidates) {
    // A change time later than now is skipped, which also keeps the unsigned subtraction from
    // wrapping.
    if (now.QuadPart < c.changed.QuadPart || now.QuadPart - c.changed.QuadPart < age) continue;
    // DeleteFileW removes a link itself should one have taken the name
    // since: it never deletes what a link names.
    (void)DeleteFileW((base + L"\\" + c.name).c_str());
  }
}

bool is_regular_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Attributes of the name itself: a plain folder is refused here, a link is judged below by
  // opening it.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link counts by what it names.  An app execution alias (how the Store
  // installs winget and the like) cannot be opened through, yet is started
  // as a program: it counts as a file.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_CANT_ACCESS_FILE;
  BY_HANDLE_FILE_INFORMATION info{};
  // Opened through the link, these are the target's attributes; a link to a folder opens because
  // of FILE_FLAG_BACKUP_SEMANTICS and is refused here.
  const bool file = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  ::CloseHandle(h);
  return file;
}

std::filesystem::path temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  // GetTempPathW returns 0 on failure or the needed size when the buffer is too small; either case
  // takes the fixed fallback.
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

// Any failure, a missing file included, gives false.
bool remove_file(const std::filesystem::path& path) { return ::DeleteFileW(path.c_str()) != 0; }

std::expected<PathMetadata, std::error_code> read_path_metadata(const std::filesystem::path& path) {
  // Opening the path (not reading the attributes of the name) follows links.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // The raw Win32 code, not mapped by last_file_error.
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = ::GetFileInformationByHandle(h, &info);
  // The error is taken before CloseHandle, which may set the thread's last error again.
  std::error_code err = ok ? std::error_code() : last_error();
  ::CloseHandle(h);
  if (!ok) return std::unexpected(err);
  // Only the read-only attribute is read; write permission bits play no part here.
  return PathMetadata{(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0};
}

std::expected<void, std::error_code> remove_file_if_present(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return {};
  const DWORD code = ::GetLastError();
  // A missing parent folder also counts as nothing there.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return std::unexpected(std::error_code(static_cast<int>(code), std::system_category()));
}

std::expected<void, std::error_code> rename_to_new_path(const std::filesystem::path& from,
                                                        const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing `to`, which last_file_error
  // reports as errc::file_exists; folders are renamed the same way.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return std::unexpected(last_file_error());
  return {};
}

bool is_exists_error(const std::error_code& error) {
  if (error == std::errc::file_exists) return true;
  // create_new_file returns raw Win32 codes, so the two taken-name values are accepted besides the
  // portable one.
  return error.category() == std::system_category() &&
         (error.value() == ERROR_FILE_EXISTS || error.value() == ERROR_ALREADY_EXISTS);
}

}  // namespace kinst::os
