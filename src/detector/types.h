// What the page and the environment detector say to each other: the request
// naming what to look at, its validation, and the report with one result
// record per probe.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace kinst::detector {

// Each enumerator's value indexes its text table below, and to_text and read_enum both rely on
// that order, so an enumerator added or moved here must be added or moved at the same place in its
// table.
enum class ToolId : std::uint8_t { Node, Npm, Git, Codex };
enum class PortTargetId : std::uint8_t { Kestrune, Hermes };
enum class DirectoryTargetId : std::uint8_t { UserConfigRoot, ExecutableParent };
enum class ProbeStatus : std::uint8_t { Available, Missing, Timeout, Blocked, Error };
enum class WritabilityEstimate : std::uint8_t { LikelyWritable, LikelyNotWritable, Unknown };
enum class DetectorCommandErrorCode : std::uint8_t { InvalidDetectorRequest, InternalDetectorError };

// Wire texts in enumerator order; ToolId::Git (2) is "git".
inline constexpr std::array<std::string_view, 4> kToolIdTexts = {"node", "npm", "git", "codex"};
inline constexpr std::array<std::string_view, 2> kPortTargetIdTexts = {"kestrune", "hermes"};
inline constexpr std::array<std::string_view, 2> kDirectoryTargetIdTexts = {"user-config-root",
                                                                            "executable-parent"};
inline constexpr std::array<std::string_view, 5> kProbeStatusTexts = {"available", "missing", "timeout",
                                                                      "blocked", "error"};
inline constexpr std::array<std::string_view, 3> kWritabilityTexts = {"likely-writable", "likely-not-writable",
                                                                      "unknown"};
inline constexpr std::array<std::string_view, 2> kDetectorErrorCodeTexts = {"INVALID_DETECTOR_REQUEST",
                                                                            "INTERNAL_DETECTOR_ERROR"};

// Precondition: v is a declared enumerator, since the index is not checked against the table's
// size.
constexpr std::string_view to_text(ToolId v) { return kToolIdTexts[static_cast<std::size_t>(v)]; }
constexpr std::string_view to_text(PortTargetId v) { return kPortTargetIdTexts[static_cast<std::size_t>(v)]; }
constexpr std::string_view to_text(DirectoryTargetId v) {
  return kDirectoryTargetIdTexts[static_cast<std::size_t>(v)];
}
constexpr std::string_view to_text(ProbeStatus v) { return kProbeStatusTexts[static_cast<std::size_t>(v)]; }
constexpr std::string_view to_text(WritabilityEstimate v) {
  return kWritabilityTexts[static_cast<std::size_t>(v)];
}
constexpr std::string_view to_text(DetectorCommandErrorCode v) {
  return kDetectorErrorCodeTexts[static_cast<std::size_t>(v)];
}

// Every reason a result can give for not being "available"; each carries its
// own status and the message shown to the user.
enum class ReasonCode : std::uint8_t {
  // The order must match kReasons entry by entry, because reason_info indexes by value;
  // ToolNotFound is 0 and ProbePanic 17.
  ToolNotFound,
  ToolPermissionDenied,
  ToolStartFailed,
  ToolExitNonzero,
  ToolTimeout,
  PortInUse,
  PortPermissionDenied,
  PortCheckFailed,
  NetworkPermissionDenied,
  TcpConnectionRefused,
  NetworkTimeout,
  DnsOrNetworkError,
  DirectoryTargetMissing,
  DirectoryNotFound,
  DirectoryPermissionDenied,
  DirectoryCheckFailed,
  DetectorTotalTimeout,
  ProbePanic,
};

// code is the text written as reasonCode, status the record's status, and message the text shown.
struct ReasonInfo {
  std::string_view code;
  ProbeStatus status;
  std::string_view message;
};

// One entry per ReasonCode in its order; several reasons share a status, e.g. a denied tool run
// and a port in use are both blocked.
inline constexpr std::array<ReasonInfo, 18> kReasons = {{
    {"TOOL_NOT_FOUND", ProbeStatus::Missing, "未在 PATH 中找到工具"},
    {"TOOL_PERMISSION_DENIED", ProbeStatus::Blocked, "工具执行被系统拒绝"},
    {"TOOL_START_FAILED", ProbeStatus::Error, "工具进程无法启动"},
    {"TOOL_EXIT_NONZERO", ProbeStatus::Error, "工具版本命令返回失败"},
    {"TOOL_TIMEOUT", ProbeStatus::Timeout, "工具版本检测超时"},
    {"PORT_IN_USE", ProbeStatus::Blocked, "端口已被占用"},
    {"PORT_PERMISSION_DENIED", ProbeStatus::Blocked, "端口绑定被系统拒绝"},
    {"PORT_CHECK_FAILED", ProbeStatus::Error, "端口检测失败"},
    {"NETWORK_PERMISSION_DENIED", ProbeStatus::Blocked, "网络连接被系统策略阻止"},
    {"TCP_CONNECTION_REFUSED", ProbeStatus::Blocked, "TCP 连接被拒绝"},
    {"NETWORK_TIMEOUT", ProbeStatus::Timeout, "DNS/TCP 检测超时"},
    {"DNS_OR_NETWORK_ERROR", ProbeStatus::Error, "DNS 解析或网络连接失败"},
    {"DIRECTORY_TARGET_MISSING", ProbeStatus::Missing, "无法解析目录目标"},
    {"DIRECTORY_NOT_FOUND", ProbeStatus::Missing, "目录不存在；仅检查了最近现有父目录的元数据"},
    {"DIRECTORY_PERMISSION_DENIED", ProbeStatus::Blocked, "目录元数据访问被拒绝"},
    {"DIRECTORY_CHECK_FAILED", ProbeStatus::Error, "目录元数据检测失败"},
    {"DETECTOR_TOTAL_TIMEOUT", ProbeStatus::Timeout, "整体检测时间已用尽"},
    {"PROBE_PANIC", ProbeStatus::Error, "检测任务异常终止"},
}};

// Direct lookup by value: ToolTimeout (4) gives the TOOL_TIMEOUT entry with the timeout status.
constexpr const ReasonInfo& reason_info(ReasonCode code) { return kReasons[static_cast<std::size_t>(code)]; }

// Messages for available outcomes, which carry no reason code.
inline constexpr std::string_view kToolAvailableMessage = "工具可用";
inline constexpr std::string_view kPortAvailableMessage = "端口可用";
inline constexpr std::string_view kNetworkAvailableMessage = "DNS/TCP 可连接";
inline constexpr std::string_view kDirectoryAvailableMessage = "目录元数据可读取";

struct PortTarget {
  PortTargetId id = PortTargetId::Kestrune;
  // Zero is only the value read into by default; validation refuses it for every port target.
  std::uint16_t port = 0;
  bool operator==(const PortTarget&) const = default;
};

struct NetworkTarget {
  std::string id;
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const NetworkTarget&) const = default;
};

struct DetectorRequest {
  // Defaults to 1, the only version validation accepts.
  std::uint8_t schemaVersion = 1;
  std::vector<ToolId> toolIds;
  std::vector<PortTarget> portTargets;
  std::vector<NetworkTarget> networkTargets;
  std::vector<DirectoryTargetId> directoryTargetIds;
  bool operator==(const DetectorRequest&) const = default;
};

struct SystemInfo {
  std::string os;
  std::string arch;
  std::optional<std::string> version;
  std::optional<std::uint32_t> build;
  bool operator==(const SystemInfo&) const = default;
};

// The status, message and reason code every result record carries; the code
// is absent exactly when the status is "available".
struct Outcome {
  // The defaults make an available outcome with no code; the failed helpers always set one.
  ProbeStatus status = ProbeStatus::Available;
  std::string message;
  std::optional<std::string> reasonCode;
  bool operator==(const Outcome&) const = default;
};

Outcome available(std::string_view message);
Outcome failed(ReasonCode code);
Outcome failed(ProbeStatus status, std::string_view reason_code, std::string_view message);

struct ToolProbeResult {
  ToolId id = ToolId::Node;
  Outcome outcome;
  // Set only when a successful version run printed something that cleans to non-empty text.
  std::optional<std::string> version;
  // The cleaned path of the candidate that succeeded; results built by tool_failure leave it
  // unset.
  std::optional<std::string> pathHint;
  bool operator==(const ToolProbeResult&) const = default;
};

struct PortProbeResult {
  PortTargetId id = PortTargetId::Kestrune;
  std::uint16_t port = 0;
  Outcome outcome;
  bool operator==(const PortProbeResult&) const = default;
};

struct NetworkProbeResult {
  std::string id;
  std::string host;
  std::uint16_t port = 0;
  bool resolved = false;
  Outcome outcome;
  bool operator==(const NetworkProbeResult&) const = default;
};

struct DirectoryProbeResult {
  DirectoryTargetId id = DirectoryTargetId::UserConfigRoot;
  bool exists = false;
  bool readable = false;
  WritabilityEstimate writabilityEstimate = WritabilityEstimate::Unknown;
  Outcome outcome;
  std::optional<std::string> pathHint;
  bool operator==(const DirectoryProbeResult&) const = default;
};

struct EnvironmentReport {
  std::uint8_t schemaVersion = 1;
  SystemInfo system;
  std::vector<ToolProbeResult> tools;
  std::vector<PortProbeResult> ports;
  std::vector<NetworkProbeResult> network;
  std::vector<DirectoryProbeResult> directories;
  std::uint64_t durationMs = 0;
  bool bundledPayloadAvailable = false;
};

struct DetectorCommandError {
  // A default-built error carries the invalid-request code and an empty message.
  DetectorCommandErrorCode code = DetectorCommandErrorCode::InvalidDetectorRequest;
  std::string message;
  bool operator==(const DetectorCommandError&) const = default;
};

DetectorCommandError invalid_detector_request(std::string_view message);

// Nothing when the request is valid, else the error of the first rule broken.
std::optional<DetectorCommandError> validate_detector_request(const DetectorRequest& request);

// Reads the page's request; the error is the reader's description of the
// first problem, which the command layer puts into its argument rejection.
std::expected<DetectorRequest, std::string> read_detector_request(const Json& value);

// Optional fields that are empty are left out of the object instead of written as null.
Json to_json(const SystemInfo& value);
Json to_json(const ToolProbeResult& value);
Json to_json(const PortProbeResult& value);
Json to_json(const NetworkProbeResult& value);
Json to_json(const DirectoryProbeResult& value);
Json to_json(const EnvironmentReport& value);
Json to_json(const DetectorCommandError& value);

}  // namespace kinst::detector
