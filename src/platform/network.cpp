// Reaching a host over TCP: resolving its name within a deadline, and
// connecting to the first address that answers.
#include "platform/network.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <asio.hpp>

namespace kinst::os {
namespace {

using Clock = std::chrono::steady_clock;

// Asio reports socket errors in a category of its own; the numbers are the
// system's, so they are classified as system errors.
std::error_code as_system_error(const std::error_code& ec) {
  if (ec && ec.category() == asio::error::get_system_category()) {
    return std::error_code(ec.value(), std::system_category());
  }
  return ec;
}

// The answer of a resolution that may outlive the probe that asked for it.
struct PendingResolution {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::expected<std::vector<SocketAddress>, std::error_code>> answer;
};

// Runs the resolver off this thread; an answer that comes after the probe has
// given up is dropped with the shared state.
std::optional<std::expected<std::vector<SocketAddress>, std::error_code>> resolve_within(
    const Resolver& resolver, const std::string& host, std::uint16_t port, Clock::time_point deadline,
    kinst::StopToken stop) {
  auto pending = std::make_shared<PendingResolution>();
  try {
    std::thread([pending, resolver, host, port] {
      std::expected<std::vector<SocketAddress>, std::error_code> answer =
          std::unexpected(std::make_error_code(std::errc::io_error));
      try {
        answer = resolver(host, port);
      } catch (...) {
      }
      std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return std::expected<std::vector<SocketAddress>, std::error_code>(std::unexpected(e.code()));
  }
  // Registered before the lock is taken: the callback may run at once, on
  // this thread, and its removal waits for a run on another thread.
  kinst::StopCallback wake(stop, [&pending] {
    std::lock_guard inner(pending->mutex);
    pending->cv.notify_all();
  });
  std::unique_lock lock(pending->mutex);
  pending->cv.wait_until(lock, deadline, [&] { return pending->answer.has_value() || stop.stop_requested(); });
  auto answer = std::move(pending->answer);
  lock.unlock();
  return answer;
}

}  // namespace

Resolver system_resolver() {
  return [](const std::string& host, std::uint16_t port) -> std::expected<std::vector<SocketAddress>, std::error_code> {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    std::error_code ec;
    auto results = resolver.resolve(host, std::to_string(port), ec);
    if (ec) return std::unexpected(ec);
    std::vector<SocketAddress> out;
    for (const auto& entry : results) {
      out.push_back(SocketAddress{entry.endpoint().address().to_string(), entry.endpoint().port()});
    }
    return out;
  };
}

ConnectOutcome connect_target(const std::string& host, std::uint16_t port, const Resolver& resolver,
                              Clock::time_point deadline, kinst::StopToken stop) {
  std::vector<SocketAddress> addresses;
  std::error_code literal_error;
  asio::ip::make_address(host, literal_error);
  if (!literal_error) {
    addresses.push_back(SocketAddress{host, port});
  } else {
    auto answer = resolve_within(resolver, host, port, deadline, stop);
    if (!answer) return ConnectOutcome{true, {}};
    if (!*answer) return ConnectOutcome{false, as_system_error(answer->error())};
    addresses = std::move(**answer);
  }
  if (addresses.empty()) {
    // No address at all counts as "not found".
    return ConnectOutcome{false, std::make_error_code(std::errc::no_such_file_or_directory)};
  }

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  kinst::StopCallback on_stop(stop, [&io] { io.stop(); });
  std::error_code last;
  for (const SocketAddress& address : addresses) {
    std::error_code parse_error;
    auto ip = asio::ip::make_address(address.ip, parse_error);
    if (parse_error) {
      last = as_system_error(parse_error);
      continue;
    }
    std::optional<std::error_code> done;
    std::error_code ignored;
    socket.close(ignored);
    socket.async_connect(asio::ip::tcp::endpoint(ip, address.port),
                         [&done](const std::error_code& ec) { done = ec; });
    io.restart();
    while (!done && !stop.stop_requested() && Clock::now() < deadline) io.run_one_until(deadline);
    if (!done) {
      socket.close(ignored);
      return ConnectOutcome{true, {}};
    }
    if (!*done) {
      socket.close(ignored);  // nothing is sent or read
      return ConnectOutcome{false, {}};
    }
    last = as_system_error(*done);
  }
  return ConnectOutcome{false, last};
}

}  // namespace kinst::os
