// Loopback ports for tests that need real listeners: a block of ports that
// no other test process on this machine uses at the same time, and a
// listener that holds a port as another program would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kinst::testing {

// 32 consecutive ports of 127.0.0.1, all free when reserved, below the
// systems' ranges for outgoing connections.  The reservation is a folder in
// the system's temporary folder (or the one KINST_TEST_PORT_RESERVATIONS
// names), taken atomically and removed when the block goes, so that tests
// running at once never share a port.  A program started
// with a temporary folder of its own names the shared one.
class PortBlock {
 public:
  static constexpr int kSize = 32;
  PortBlock();
  explicit PortBlock(const std::filesystem::path& reservations);
  ~PortBlock();
  PortBlock(const PortBlock&) = delete;
  PortBlock& operator=(const PortBlock&) = delete;
  std::uint16_t first() const { return first_; }

 private:
  std::uint16_t first_ = 0;
  std::filesystem::path reservation_;
};

class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool held() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kinst::testing
