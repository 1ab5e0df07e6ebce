/*
 * Unpacks a zip file into a folder in two passes with libarchive. The first pass reads only
 * headers and refuses the archive if any entry name could leave the destination or any entry is
 * neither a regular file nor a folder, so a refused archive writes nothing. The second pass opens
 * the file again and creates each folder and file.
 */
#include "unpack_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>

namespace kinst::testing {
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Reads the file as zip only, in 64 KiB blocks. The error text is copied before the reader is
// freed.
std::expected<Reader, std::string> open_zip(const std::filesystem::path& file) {
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::unexpected(std::string(archive_error_string(reader.get())));
  }
  return reader;
}

// A name that stays inside the destination: relative, no "..", no drive.
bool stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  // A second character ':' marks a drive, as in "C:x".
  if (name.size() > 1 && name[1] == ':') return false;
  std::size_t start = 0;
  // Splits on both slash kinds. For example, "a/../b" yields the parts "a", "..", "b" and is
  // refused, while "a..b" is one part and passes.
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> unpack_zip(const std::filesystem::path& file, const std::filesystem::path& destination) {
  {
    auto reader = open_zip(file);
    if (!reader) return std::unexpected(reader.error());
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(reader->get(), &entry)) == ARCHIVE_OK) {
      std::string name = archive_entry_pathname(entry);
      auto type = archive_entry_filetype(entry);
      if (!stays_inside(name)) return std::unexpected("entry leaves the destination: " + name);
      if (type != AE_IFREG && type != AE_IFDIR) return std::unexpected("entry is not a file or folder: " + name);
    }
    // A header error other than the end stops the unpack before any folder or file is made.
    if (rc != ARCHIVE_EOF) return std::unexpected(std::string(archive_error_string(reader->get())));
  }
  auto reader = open_zip(file);
  if (!reader) return std::unexpected(reader.error());
  archive_entry* entry = nullptr;
  std::error_code error;
  std::filesystem::create_directories(destination, error);
  if (error) return std::unexpected(error.message());
  while (archive_read_next_header(reader->get(), &entry) == ARCHIVE_OK) {
    // relative_path drops any root, so the target stays under the destination.
    auto target = destination / std::filesystem::path(archive_entry_pathname(entry)).relative_path();
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      std::filesystem::create_directories(target, error);
      continue;
    }
    std::filesystem::create_directories(target.parent_path(), error);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("cannot write " + target.string());
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rc;
    // Copies the entry's data block by block until the reader reports the end or an error.
    while ((rc = archive_read_data_block(reader->get(), &block, &size, &offset)) == ARCHIVE_OK) {
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
    }
    if (rc != ARCHIVE_EOF) return std::unexpected(std::string(archive_error_string(reader->get())));
  }
  return {};
}

}  // namespace kinst::testing
