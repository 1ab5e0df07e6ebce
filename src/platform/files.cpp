// The file operations that are built the same way on every system, on top of
// the system-specific ones or the standard library.
#include "platform/files.h"

#include <array>

#include "platform/system.h"

namespace kinst::os {

namespace {

// Names tried before giving up: a name is taken only by a program guessing
// 64 random bits, so more than one try is already rare.
constexpr int kUniqueNameTries = 16;
// The random part of a unique name: 8 bytes in hexadecimal digits.
constexpr std::size_t kUniqueNameBytes = 8;

std::error_code read_error_code(const ReadError& error) {
  if (error.error) return error.error;
  return std::make_error_code(error.failure == ReadFailure::missing ? std::errc::no_such_file_or_directory
                                                                    : std::errc::invalid_argument);
}

// Closes and removes a temporary file that is not to be kept.
void discard(UniqueFile& temp) {
  (void)temp.file.close();
  (void)remove_file(temp.path);
}

}  // namespace

std::expected<void, std::error_code> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(error);
  return {};
}

std::expected<UniqueFile, std::error_code> create_unique_file(const std::filesystem::path& pattern, bool executable) {
  const std::filesystem::path extension = pattern.extension();
  std::error_code last = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < kUniqueNameTries; ++attempt) {
    std::array<std::byte, kUniqueNameBytes> random{};
    if (!random_bytes(random)) return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
    std::string name = ".";
    for (std::byte b : random) {
      name += "0123456789abcdef"[std::to_integer<unsigned>(b) >> 4];
      name += "0123456789abcdef"[std::to_integer<unsigned>(b) & 0x0F];
    }
    std::filesystem::path path = pattern.parent_path() / pattern.stem();
    path += name;
    path += extension;
    auto file = create_new_file(path, executable);
    if (file) return UniqueFile{std::move(*file), std::move(path)};
    last = file.error();
    if (!is_exists_error(last)) break;
  }
  return std::unexpected(last);
}

std::optional<std::filesystem::path> unique_name_stem(const std::filesystem::path& name,
                                                      const std::filesystem::path& extension) {
  using Char = std::filesystem::path::value_type;
  const auto& text = name.native();
  const auto& tail = extension.native();
  const std::size_t digits = 2 * kUniqueNameBytes;
  if (text.size() < 1 + digits + tail.size() || !text.ends_with(tail)) return std::nullopt;
  const std::size_t dot = text.size() - tail.size() - digits - 1;
  if (text[dot] != Char('.')) return std::nullopt;
  for (std::size_t i = dot + 1; i <= dot + digits; ++i) {
    const Char c = text[i];
    if (!((c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('f')))) return std::nullopt;
  }
  return std::filesystem::path(text.substr(0, dot));
}

std::expected<std::string, ReadError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = RegularFile::open(path);
  if (!file) return std::unexpected(file.error());
  if (file->size() > max_bytes) return std::unexpected(ReadError{ReadFailure::too_large, {}});
  std::string out;
  out.reserve(static_cast<std::size_t>(file->size()));
  // The size may change while the file is read: the bound holds for what
  // is read, not only for what the size said.
  std::array<char, 65536> buffer;
  while (true) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(ReadError{ReadFailure::failed, n.error()});
    if (*n == 0) return out;
    if (out.size() + *n > max_bytes) return std::unexpected(ReadError{ReadFailure::too_large, {}});
    out.append(buffer.data(), *n);
  }
}

std::expected<void, std::error_code> copy_to_new_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  auto source = RegularFile::open(from);
  if (!source) return std::unexpected(read_error_code(source.error()));
  // A taken name is found before anything is copied; the move at the end
  // still refuses it should it be taken meanwhile.
  std::error_code ignored;
  if (std::filesystem::symlink_status(to, ignored).type() != std::filesystem::file_type::not_found) {
    return std::unexpected(std::make_error_code(std::errc::file_exists));
  }
  std::filesystem::path pattern = to;
  pattern += ".tmp";
  auto temp = create_unique_file(pattern, false);
  if (!temp) return std::unexpected(temp.error());
  auto copied = [&]() -> std::expected<void, std::error_code> {
    std::array<char, 65536> buffer;
    while (true) {
      auto n = source->read(buffer);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      if (auto written = temp->file.write(std::as_bytes(std::span(buffer.data(), *n))); !written) return written;
    }
    if (auto taken = temp->file.take_permissions_of(from); !taken) return taken;
    if (auto flushed = temp->file.flush(); !flushed) return flushed;
    if (auto closed = temp->file.close(); !closed) return closed;
    return rename_to_new_path(temp->path, to);
  }();
  if (!copied) discard(*temp);
  return copied;
}

std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                      const std::filesystem::path& temp_pattern) {
  auto temp = create_unique_file(temp_pattern, false);
  if (!temp) return std::unexpected(WriteError{WriteStep::write, temp.error()});
  const auto failed = [&](WriteStep step, std::error_code error) {
    discard(*temp);
    return std::unexpected(WriteError{step, error});
  };
  if (auto written = temp->file.write(std::as_bytes(std::span(bytes.data(), bytes.size()))); !written) {
    return failed(WriteStep::write, written.error());
  }
  // Best effort: when the bits cannot be taken the file stays private.
  (void)temp->file.take_permissions_of(target);
  if (auto flushed = temp->file.flush(); !flushed) return failed(WriteStep::flush, flushed.error());
  // A late write error shows when the file is closed.
  if (auto closed = temp->file.close(); !closed) return failed(WriteStep::write, closed.error());
  if (auto moved = move_replacing(temp->path, target); !moved) return failed(WriteStep::move, moved.error());
  return {};
}

std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path pattern = target;
  pattern += ".tmp";
  return write_file_atomically(target, bytes, pattern);
}

}  // namespace kinst::os
