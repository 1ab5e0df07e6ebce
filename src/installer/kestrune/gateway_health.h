// Whether the agent's gateway runs on a port: judged from the document that
// "gateway status --json" prints, and from the port accepting a connection,
// once or again and again until a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "install_types.h"
#include "installer/kestrune/options.h"
#include "installer/stages.h"
#include "process/runner.h"

namespace kinst::kestrune {

// How much of the status run's standard output is kept for reading.
inline constexpr std::size_t kStatusOutputLimit = 1024 * 1024;

// Deeper documents are unreadable.
inline constexpr int kStatusNestingLimit = 128;

inline constexpr std::string_view kHealthTimeoutMessage = "Kestrune 启动时间较长，暂时还不能打开。请稍后重试。";

// A successful run whose whole standard output (white space around it
// allowed) is one JSON document that names `port` and a running state or an
// rpc member with ok true, at any depth.  The output as the child wrote it
// is read when the run kept it (raw_stdout), else the masked text.
bool is_gateway_healthy(const CommandOutput& output, std::uint16_t port);

// One TCP connection to 127.0.0.1:port within the deadline; closed at once.
bool probe_gateway_port(std::uint16_t port, milliseconds deadline);

// Probes until the port answers, pausing through the context between
// attempts; HEALTH_CHECK_TIMEOUT after the last attempt.
std::expected<void, InstallError> wait_for_gateway_port(const InstallContext& ctx, std::uint16_t port,
                                                        const KestruneTimings& timings);

}  // namespace kinst::kestrune
