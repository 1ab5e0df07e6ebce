#include "detector/network.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <asio.hpp>

#include "platform/network.h"
#include "platform/system.h"

namespace kinst::detector {
namespace {

using os::ErrorClass;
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

PortProbeResult probe_port(const PortTarget& target) {
  std::error_code ec = os::listen_on_loopback_once(target.port);
  if (!ec) return PortProbeResult{target.id, target.port, available(kPortAvailableMessage)};
  switch (os::classify_system_error(ec)) {
    case ErrorClass::AddressInUse:
      return PortProbeResult{target.id, target.port, failed(ReasonCode::PortInUse)};
    case ErrorClass::PermissionDenied:
      return PortProbeResult{target.id, target.port, failed(ReasonCode::PortPermissionDenied)};
    default:
      return PortProbeResult{target.id, target.port, failed(ReasonCode::PortCheckFailed)};
  }
}

NetworkProbeResult network_failure(const NetworkTarget& target, bool resolved, ProbeStatus status,
                                   std::string_view reason_code, std::string_view message) {
  return NetworkProbeResult{target.id, target.host, target.port, resolved, failed(status, reason_code, message)};
}

namespace {

NetworkProbeResult classify_network_error(const NetworkTarget& target, bool resolved, const std::error_code& error) {
  ReasonCode code = ReasonCode::DnsOrNetworkError;
  switch (os::classify_system_error(error)) {
    case ErrorClass::PermissionDenied:
      code = ReasonCode::NetworkPermissionDenied;
      break;
    case ErrorClass::ConnectionRefused:
      code = ReasonCode::TcpConnectionRefused;
      break;
    case ErrorClass::WouldBlock:
    case ErrorClass::TimedOut:
      code = ReasonCode::NetworkTimeout;
      break;
    default:
      break;
  }
  const ReasonInfo& info = reason_info(code);
  return network_failure(target, resolved, info.status, info.code, info.message);
}

}  // namespace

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

NetworkProbeResult probe_network(const NetworkTarget& target, std::chrono::milliseconds limit,
                                 const Resolver& resolver, kinst::StopToken stop) {
  ConnectOutcome outcome = connect_target(target.host, target.port, resolver, Clock::now() + limit, stop);
  if (outcome.abandoned) {
    const ReasonInfo& info = reason_info(ReasonCode::NetworkTimeout);
    return network_failure(target, false, info.status, info.code, info.message);
  }
  if (!outcome.error) {
    return NetworkProbeResult{target.id, target.host, target.port, true, available(kNetworkAvailableMessage)};
  }
  ErrorClass cls = os::classify_system_error(outcome.error);
  bool resolved = cls == ErrorClass::PermissionDenied || cls == ErrorClass::ConnectionRefused ||
                  cls == ErrorClass::WouldBlock || cls == ErrorClass::TimedOut;
  return classify_network_error(target, resolved, outcome.error);
}

}  // namespace kinst::detector
