// Windows implementation of the file operations and of the one function
// that turns a system error into text.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/wide_text.h"

namespace kinst::os {
namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

// The two failures callers tell apart get their portable names.
std::error_code last_file_error() {
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
  return std::error_code(static_cast<int>(code), std::system_category());
}

std::expected<void, std::error_code> write_all(HANDLE file, std::span<const std::byte> data) {
  while (!data.empty()) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), piece, &written, nullptr)) return std::unexpected(last_error());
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
  std::expected<void, std::error_code> close() {
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) return std::unexpected(last_error());
    return {};
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Removes one entry; a folder is emptied first unless it is a reparse point
// (symbolic link or junction), which is removed without entering it.
bool remove_entry(const std::wstring& path, DWORD attributes, std::error_code& error) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  bool is_dir = attributes & FILE_ATTRIBUTE_DIRECTORY;
  bool is_link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  if (is_dir && !is_link) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!remove_entry(path + L"\\" + name, data.dwFileAttributes, error)) {
          FindClose(find);
          return false;
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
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
NewFile::~NewFile() {
  if (handle_ && handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
}

std::expected<void, std::error_code> NewFile::write(std::span<const std::byte> data) {
  return write_all(handle_->file, data);
}

std::expected<void, std::error_code> NewFile::close() {
  HANDLE file = std::exchange(handle_->file, INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) return std::unexpected(last_error());
  return {};
}

std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path, bool) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  auto handle = std::make_unique<NewFile::Handle>();
  handle->file = file;
  return NewFile(std::move(handle));
}

std::expected<void, std::error_code> remove_tree_no_follow(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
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

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (!file.valid()) return std::unexpected(last_file_error());
  std::string out;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> buffer(65536);
  while (true) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      return std::unexpected(last_error());
    }
    if (read == 0) return out;
    out.append(buffer.data(), read);
  }
}

std::expected<void, std::error_code> copy_to_new_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) return std::unexpected(last_file_error());
  return {};
}

std::expected<void, std::error_code> write_truncating(const std::filesystem::path& path, std::string_view bytes) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (!file.valid()) return std::unexpected(last_file_error());
  auto written = write_all(file.get(), std::as_bytes(std::span(bytes.data(), bytes.size())));
  if (!written) return written;
  return file.close();
}

std::expected<void, FlushError> flush_to_disk(const std::filesystem::path& path, const std::filesystem::path&) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(FlushError{FlushStep::open, last_file_error()});
  if (!FlushFileBuffers(file.get())) return std::unexpected(FlushError{FlushStep::flush, last_error()});
  return {};
}

std::expected<void, std::error_code> move_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_file_error());
  }
  return {};
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::string error_text(const std::error_code& error) {
  // The system's own wide text, not the C++ runtime's message: that one is
  // built in the ANSI code page, so a Chinese system's text would arrive as
  // GBK bytes and be garbled wherever UTF-8 is expected.
  std::string description;
  if (error.category() == std::system_category()) {
    wchar_t* message = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring_view text = n != 0 && message != nullptr ? std::wstring_view(message, n) : std::wstring_view();
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
      text.remove_suffix(1);
    }
    description = narrow(text);
    if (message != nullptr) ::LocalFree(message);
  } else {
    // The C runtime's errno texts are plain ASCII.
    description = error.message();
  }
  if (description.empty()) description = "Unknown error";
  return description + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace kinst::os
