// Loopback ports for tests that need real listeners: a run of ports free
// right now, and a listener that holds a port as another program would.
#pragma once

#include <cstdint>
#include <memory>

namespace kinst::testing {

// The first of `count` consecutive ports of 127.0.0.1 that are all free,
// picked at random well away from the ports the product uses.
std::uint16_t free_port_run(int count);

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
