// Listeners bind without address reuse, exactly as the product's bind test
// does, so that a held port reads as taken.
#include "support/loopback_ports.h"

#include <asio.hpp>

#include <random>

#include "platform/env.h"
#include "platform/network.h"
#include "platform/utf8_path.h"

namespace kinst::testing {

namespace fs = std::filesystem;

namespace {

// Blocks from 20000 up to 32000: under Linux's and Windows' ranges for the
// local ports of outgoing connections, which could take one at any time.
constexpr int kFirstBlockPort = 20000;
constexpr int kBlocks = (32000 - kFirstBlockPort) / PortBlock::kSize;

// Where the reservations are made.  Under Wine a Windows test program's
// temporary folder lies inside its own Wine prefix, where neither the Linux
// tests nor a suite in another prefix would see them; the Windows suite
// names the host's temporary folder (KINST_TEST_PORT_RESERVATIONS), so
// that every test program on the machine takes its blocks in one place.
fs::path reservation_folder() {
  if (auto shared = process_env().get("KINST_TEST_PORT_RESERVATIONS"); shared && !shared->empty()) {
    return path_from_utf8(*shared);
  }
  return fs::temp_directory_path();
}

}  // namespace

struct PortHolder::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
};

PortBlock::PortBlock() : PortBlock(reservation_folder()) {}

PortBlock::PortBlock(const fs::path& reservations) {
  std::random_device rd;
  std::uniform_int_distribution<int> pick(0, kBlocks - 1);
  for (;;) {
    const int block = pick(rd);
    const fs::path reservation = reservations / ("kinst-test-ports-" + std::to_string(block));
    std::error_code ec;
    if (!fs::create_directory(reservation, ec)) continue;  // another test holds it
    const int first = kFirstBlockPort + block * kSize;
    bool all_free = true;
    for (int port = first; port < first + kSize && all_free; ++port) {
      all_free = !os::listen_on_loopback_once(static_cast<std::uint16_t>(port));
    }
    if (all_free) {
      first_ = static_cast<std::uint16_t>(first);
      reservation_ = reservation;
      return;
    }
    fs::remove(reservation, ec);
  }
}

PortBlock::~PortBlock() {
  std::error_code ec;
  fs::remove(reservation_, ec);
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
