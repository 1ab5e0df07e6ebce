// A CONNECT proxy on the loopback interface for tests of the installer's
// proxy choice.  It notes every request it is asked (the target of each
// CONNECT) and either opens the tunnel, to the target's port on 127.0.0.1
// whatever name the target has, or refuses it with 403 Forbidden.  Anything
// but CONNECT is noted and answered with 405.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kinst::testing {

class ConnectProxy {
 public:
  enum class Mode { Tunnel, Refuse };
  explicit ConnectProxy(Mode mode = Mode::Tunnel);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const;
  // "127.0.0.1:port"
  std::string address() const;
  // The targets of the CONNECT requests so far ("host:port", in order);
  // another request is noted by its request line.
  std::vector<std::string> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kinst::testing
