// Programs carried inside the executable: their bytes and the digest the build
// computed for them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace kinst {

struct Payload {
  std::span<const std::byte> bytes;
  // 64 lower-case hexadecimal digits; empty when the build carries nothing.
  std::string_view sha256;
  bool present() const { return !bytes.empty() && !sha256.empty(); }
  // Present, and the bytes are what the build measured: nothing of the
  // program image was changed or cut since.
  bool intact() const;
};

// The Git for Windows setup program; empty in a build that carries none.
Payload carried_git_setup();

// The uv.exe that Hermes manages its Python environment with; empty in a
// build that carries none.
Payload carried_uv();

}  // namespace kinst
