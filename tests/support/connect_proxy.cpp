// The tests' CONNECT proxy: one thread runs every connection asynchronously.
#include "support/connect_proxy.h"

#include <asio.hpp>

#include <array>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kinst::testing {

namespace {

using asio::ip::tcp;

// Copies what one side sends to the other until either closes.
void relay(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  // The buffer is shared by both handlers, so it lives until the write completes; each direction
  // reads up to 16384 bytes at a time.
  auto buffer = std::make_shared<std::array<char, 16384>>();
  from->async_read_some(asio::buffer(*buffer), [from, to, buffer](std::error_code ec, std::size_t n) {
    // End of stream or a read error half-closes the other side's sending, so its peer sees the end
    // while the opposite direction keeps relaying.
    if (ec) {
      std::error_code ignored;
      to->shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    asio::async_write(*to, asio::buffer(buffer->data(), n), [from, to, buffer](std::error_code ec, std::size_t) {
      // A failed write closes the source socket, which ends this direction's reads.
      if (ec) {
        std::error_code ignored;
        from->close(ignored);
        return;
      }
      // The next read starts only after the write completes, so each direction has at most one
      // read in flight and keeps byte order.
      relay(from, to);
    });
  });
}

}  // namespace

// Every handler runs on the io thread. The requests list is also read from the test's thread,
// hence the mutex.
struct ConnectProxy::Impl {
  Mode mode;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> requests;

  void note(std::string line) {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(line));
  }

  // Accepting is re-armed after each connection; an error, such as after io.stop, ends the chain.
  void accept() {
    acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(std::make_shared<tcp::socket>(std::move(socket)));
      accept();
    });
  }

  // The text is owned by the handler until the write ends; the socket is then closed whether or
  // not the write succeeded.
  void answer(const std::shared_ptr<tcp::socket>& client, std::string text) {
    auto owned = std::make_shared<std::string>(std::move(text));
    asio::async_write(*client, asio::buffer(*owned), [client, owned](std::error_code, std::size_t) {
      std::error_code ignored;
      client->shutdown(tcp::socket::shutdown_both, ignored);
      client->close(ignored);
    });
  }

  void serve(std::shared_ptr<tcp::socket> client) {
    // The head may take at most 64 KiB; a head with no blank line within that fails the read, and
    // the connection is dropped.
    auto head = std::make_shared<asio::streambuf>(64 * 1024);
    asio::async_read_until(*client, *head, "\r\n\r\n", [this, client, head](std::error_code ec, std::size_t size) {
      if (ec) return;
      const std::string text(asio::buffers_begin(head->data()), asio::buffers_begin(head->data()) + size);
      // The read can run past the blank line; size counts up to and including "\r\n\r\n".
      head->consume(size);  // what stays was sent after the head
      const std::string line = text.substr(0, text.find("\r\n"));
      if (!line.starts_with("CONNECT ")) {
        note(line);
        answer(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      // Example: "CONNECT example.test:443 HTTP/1.1" gives "example.test:443". The host is only
      // recorded; the proxy always connects to loopback at the port.
      const std::string target = line.substr(8, line.find(' ', 8) - 8);
      note(target);
      const std::size_t colon = target.rfind(':');
      // atoi gives 443 for "host:443", and 0 for a missing colon or a non-numeric port, which
      // leads to 403.
      const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
      if (mode == Mode::Refuse || port <= 0 || port > 65535) {
        answer(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      auto server = std::make_shared<tcp::socket>(io);
      const tcp::endpoint to(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
      server->async_connect(to, [this, client, server, head](std::error_code ec) {
        if (ec) {
          answer(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        }
        // The 200 answer goes out first, then the bytes read past the head, and only then do the
        // relays start, so the server gets the client's bytes in order.
        auto established = std::make_shared<std::string>("HTTP/1.1 200 Connection established\r\n\r\n");
        asio::async_write(*client, asio::buffer(*established),
                          [client, server, head, established](std::error_code ec, std::size_t) {
                            if (ec) return;
                            // Bytes the client sent after the head go first.
                            auto early = std::make_shared<std::string>(
                                asio::buffers_begin(head->data()), asio::buffers_end(head->data()));
                            asio::async_write(*server, asio::buffer(*early),
                                              [client, server, early](std::error_code ec, std::size_t) {
                                                if (ec) return;
                                                relay(client, server);
                                                relay(server, client);
                                              });
                          });
      });
    });
  }
};

// Binding port 0 lets the system pick a free port, which port() reads back. Accept is armed before
// the thread starts, so io.run has work and does not return at once.
ConnectProxy::ConnectProxy(Mode mode) : impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  impl_->acceptor.open(tcp::v4());
  impl_->acceptor.bind({asio::ip::address_v4::loopback(), 0});
  impl_->acceptor.listen();
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// stop makes run return with handlers still pending; join waits for that before impl_ and its
// sockets are destroyed.
ConnectProxy::~ConnectProxy() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t ConnectProxy::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string ConnectProxy::address() const { return "127.0.0.1:" + std::to_string(port()); }

// Returns a copy taken under the lock, so the io thread can keep appending.
std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace kinst::testing
