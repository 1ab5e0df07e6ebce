// Listeners bind without address reuse, exactly as the product's bind test
// does, so that a held port reads as taken.
#include "support/loopback_ports.h"

#include <asio.hpp>

#include <random>

#include "platform/fs_probe.h"

namespace kinst::testing {

struct PortHolder::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
};

std::uint16_t free_port_run(int count) {
  std::random_device rd;
  std::uniform_int_distribution<int> pick(20000, 40000);
  for (;;) {
    const int first = pick(rd);
    bool all_free = true;
    for (int port = first; port < first + count && all_free; ++port) {
      all_free = !fs_probe::listen_on_loopback_once(static_cast<std::uint16_t>(port));
    }
    if (all_free) return static_cast<std::uint16_t>(first);
  }
}

PortHolder::PortHolder(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  impl_->acceptor.open(asio::ip::tcp::v4(), ec);
  if (!ec) impl_->acceptor.bind({asio::ip::address_v4::loopback(), port}, ec);
  if (!ec) impl_->acceptor.listen(128, ec);
  if (ec) impl_->acceptor.close(ec);
}

PortHolder::~PortHolder() = default;

bool PortHolder::held() const { return impl_->acceptor.is_open(); }

}  // namespace kinst::testing
