#include "detector/network.h"

#include "platform/network.h"
#include "platform/system.h"

namespace kinst::detector {

using os::ErrorClass;
using Clock = std::chrono::steady_clock;

PortProbeResult probe_port(const PortTarget& target) {
  std::error_code ec = os::listen_on_loopback_once(target.port);
  // Success means the port could be taken on loopback just now, so a server could bind it; every
  // failure keeps the target's id and port.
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

// Builds a failed result from a status, code and message given by the caller; in this file these
// always come from the reason table.
NetworkProbeResult network_failure(const NetworkTarget& target, bool resolved, ProbeStatus status,
                                   std::string_view reason_code, std::string_view message) {
  return NetworkProbeResult{target.id, target.host, target.port, resolved, failed(status, reason_code, message)};
}

namespace {

NetworkProbeResult classify_network_error(const NetworkTarget& target, bool resolved, const std::error_code& error) {
  // Any error class not listed below counts as a DNS or general network error.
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

NetworkProbeResult probe_network(const NetworkTarget& target, std::chrono::milliseconds limit,
                                 const Resolver& resolver, kinst::StopToken stop) {
  // The deadline is taken from the current time, so `limit` covers resolving and connecting
  // together.
  ConnectOutcome outcome = os::connect_target(target.host, target.port, resolver, Clock::now() + limit, stop);
  // An abandoned attempt is reported as a timeout with `resolved` false, whatever the error field
  // holds.
  if (outcome.abandoned) {
    const ReasonInfo& info = reason_info(ReasonCode::NetworkTimeout);
    return network_failure(target, false, info.status, info.code, info.message);
  }
  if (!outcome.error) {
    return NetworkProbeResult{target.id, target.host, target.port, true, available(kNetworkAvailableMessage)};
  }
  ErrorClass cls = os::classify_system_error(outcome.error);
  // These four classes are exactly the ones given their own reason code. Each implies an address
  // was found and tried. Any other error, such as a failed lookup, reports the host as unresolved.
  bool resolved = cls == ErrorClass::PermissionDenied || cls == ErrorClass::ConnectionRefused ||
                  cls == ErrorClass::WouldBlock || cls == ErrorClass::TimedOut;
  return classify_network_error(target, resolved, outcome.error);
}

}  // namespace kinst::detector
