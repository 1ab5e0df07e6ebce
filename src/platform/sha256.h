// SHA-256 digests, written as 64 lower-case hexadecimal digits.  One backend
// per system: OpenSSL on Linux, the system's own cryptography on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kinst {

// Incremental digest, for data that arrives in pieces (a download, a file).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> data);
  void update(std::string_view data) { update(std::as_bytes(std::span(data.data(), data.size()))); }
  // The digest as hexadecimal text; the object is spent afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::span<const std::byte> data);
inline std::string sha256_hex(std::string_view data) {
  return sha256_hex(std::as_bytes(std::span(data.data(), data.size())));
}

// The digest of a file's bytes, or the read error's text.
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace kinst
