/*
 * Reads the page's detector request from JSON, checks it against the request's limits, and writes
 * each report record back to JSON. read_detector_request hands its key list to read_json_record,
 * whose callback receives each value together with its index in that list; the small readers
 * underneath fill their output in place and return either an error text or nothing.
 * validate_detector_request is a separate step on the read value, so a request can read
 * successfully and still be refused. The Outcome helpers build the status, message and reason code
 * that each result record embeds through put_outcome.
 */
#include "detector/types.h"

#include <set>

namespace kinst::detector {
namespace {

using Error = std::optional<std::string>;

// ---- reading ---------------------------------------------------------------

template <typename T>
Error read_unsigned(const Json& value, std::uint64_t max, std::string_view type_name, T& out) {
  // Only JSON integers pass, so 3.0 and "3" are type errors.
  if (value.is_number_integer()) {  // signed or unsigned, never floating point
    // With max 0xFF, 255 reads, while 256 and -1 both give the invalid value message; the sign is
    // tested before the unsigned read.
    bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
    if (negative || value.get<std::uint64_t>() > max) {
      return "invalid value: " + describe_unexpected(value) + ", expected " + std::string(type_name);
    }
    // For the callers here max fits T (0xFFFF for u16 ports, 0xFF for the u8 version), so the cast
    // keeps the value.
    out = static_cast<T>(value.get<std::uint64_t>());
    return std::nullopt;
  }
  return invalid_type_message(value, type_name);
}

Error read_string(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type_message(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

// An enumeration value: its exact text, or an object holding the text as
// its only key with null as value.
template <typename E, std::size_t N>
Error read_enum(const Json& value, const std::array<std::string_view, N>& texts, std::string_view enum_name,
                E& out) {
  // The object form needs exactly one key whose value is null: {"git": null} reads like "git",
  // {"git": 1} is a type error and {} a length error.
  if (value.is_object()) {
    if (value.size() != 1) return invalid_length_message(value.size(), "map with a single key");
    auto it = value.begin();
    if (!it.value().is_null()) return invalid_type_message(it.value(), "unit variant");
    for (std::size_t i = 0; i < N; ++i) {
      if (it.key() == texts[i]) {
        // The position in the text table becomes the enumerator's value, so each table must follow
        // its enumeration's order.
        out = static_cast<E>(i);
        return std::nullopt;
      }
    }
    std::string name = it.key();
    std::string list;
    // Names every accepted text in backticks separated by commas, e.g. `node`, `npm`, `git`,
    // `codex`.
    for (std::size_t i = 0; i < N; ++i) list += (i ? ", `" : "`") + std::string(texts[i]) + "`";
    return "unknown variant `" + name + "`, expected one of " + list;
  }
  if (!value.is_string()) return invalid_type_message(value, "enum " + std::string(enum_name));
  const auto& s = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (s == texts[i]) {
      out = static_cast<E>(i);
      return std::nullopt;
    }
  }
  std::string list;
  for (std::size_t i = 0; i < N; ++i) list += (i ? ", `" : "`") + std::string(texts[i]) + "`";
  return "unknown variant `" + s + "`, expected one of " + list;
}

template <typename T, typename ReadOne>
Error read_list(const Json& value, std::vector<T>& out, ReadOne read_one) {
  // The list is cleared first, so on an error it holds only the elements read before the bad one,
  // whose error is returned unchanged.
  if (!value.is_array()) return invalid_type_message(value, "a sequence");
  out.clear();
  out.reserve(value.size());
  for (const Json& item : value) {
    T element{};
    if (auto err = read_one(item, element)) return err;
    out.push_back(std::move(element));
  }
  return std::nullopt;
}

// Each list's positions are the indices the matching callback switches on, so reordering a list
// reassigns fields.
constexpr std::array<std::string_view, 2> kPortTargetKeys = {"id", "port"};
constexpr std::array<std::string_view, 3> kNetworkTargetKeys = {"id", "host", "port"};
constexpr std::array<std::string_view, 5> kRequestKeys = {"schemaVersion", "toolIds", "portTargets",
                                                          "networkTargets", "directoryTargetIds"};

Error read_port_target(const Json& value, PortTarget& out) {
  return read_json_record(value, kPortTargetKeys, "struct PortTarget", [&](std::size_t i, const Json& v) -> Error {
    if (i == 0) return read_enum(v, kPortTargetIdTexts, "PortTargetId", out.id);
    // Ports above 65535 fail here; zero reads and is refused later by validation.
    return read_unsigned(v, 0xFFFF, "u16", out.port);
  });
}

Error read_network_target(const Json& value, NetworkTarget& out) {
  return read_json_record(value, kNetworkTargetKeys, "struct NetworkTarget",
                     [&](std::size_t i, const Json& v) -> Error {
                       if (i == 0) return read_string(v, out.id);
                       if (i == 1) return read_string(v, out.host);
                       return read_unsigned(v, 0xFFFF, "u16", out.port);
                     });
}

// ---- validation ------------------------------------------------------------

bool allowed_label_byte(unsigned char c) {
  // Only ASCII letters, digits, dot, underscore and hyphen; every byte of a multibyte character
  // fails.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool well_formed_label(std::string_view text, std::size_t max_len) {
  // Empty text fails, as does text longer than max_len bytes.
  if (text.empty() || text.size() > max_len) return false;
  for (char c : text) {
    if (!allowed_label_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

template <typename T>
bool has_repeats(const std::vector<T>& values) {
  // Relies on T's ordering; for the enumerations that is their underlying value.
  std::set<T> seen;
  for (const T& v : values) {
    if (!seen.insert(v).second) return true;
  }
  return false;
}

// ---- writing ---------------------------------------------------------------

void put_outcome(Json& j, const Outcome& o) {
  j["status"] = to_text(o.status);
  j["message"] = o.message;
  // Written only when present, so available outcomes carry no reasonCode key.
  if (o.reasonCode) j["reasonCode"] = *o.reasonCode;
}

}  // namespace

Outcome available(std::string_view message) { return Outcome{ProbeStatus::Available, std::string(message), {}}; }

// Status, code text and message all come from the reason table entry of the code.
Outcome failed(ReasonCode code) {
  const ReasonInfo& info = reason_info(code);
  return failed(info.status, info.code, info.message);
}

Outcome failed(ProbeStatus status, std::string_view reason_code, std::string_view message) {
  return Outcome{status, std::string(message), std::string(reason_code)};
}

DetectorCommandError invalid_detector_request(std::string_view message) {
  return DetectorCommandError{DetectorCommandErrorCode::InvalidDetectorRequest, std::string(message)};
}

std::optional<DetectorCommandError> validate_detector_request(const DetectorRequest& r) {
  // The rules run in a fixed order and the first broken one's message is returned, so a request
  // breaking several rules reports only the earliest.
  if (r.schemaVersion != 1) return invalid_detector_request("schemaVersion must be 1");
  // A repeat fails even below the size limit, e.g. [node, node].
  if (r.toolIds.size() > 4 || has_repeats(r.toolIds)) {
    return invalid_detector_request("toolIds must contain at most four unique known tools");
  }
  if (r.portTargets.size() > 2) return invalid_detector_request("portTargets must contain at most two entries");
  for (const PortTarget& t : r.portTargets) {
    // Reading already capped ports at 65535, so zero is the only value outside the range left to
    // refuse.
    if (t.port == 0) return invalid_detector_request("port target values must be between 1 and 65535");
  }
  {
    std::vector<PortTargetId> ids;
    for (const PortTarget& t : r.portTargets) ids.push_back(t.id);
    if (has_repeats(ids)) return invalid_detector_request("port target ids must be unique");
  }
  if (r.networkTargets.size() > 8) {
    return invalid_detector_request("networkTargets must contain at most eight entries");
  }
  std::set<std::string> network_ids;
  for (const NetworkTarget& t : r.networkTargets) {
    if (t.port == 0) return invalid_detector_request("network target ports must be between 1 and 65535");
    // An id is 1 to 64 allowed bytes and a host 1 to 253; a host is checked only byte by byte, not
    // for the placement of its dots.
    if (!well_formed_label(t.id, 64) || !well_formed_label(t.host, 253)) {
      return invalid_detector_request("network target id or host has an invalid format");
    }
    // Ids are compared as exact bytes, so "a" and "A" are different ids.
    if (!network_ids.insert(t.id).second) return invalid_detector_request("network target ids must be unique");
  }
  if (r.directoryTargetIds.size() > 2 || has_repeats(r.directoryTargetIds)) {
    return invalid_detector_request("directoryTargetIds must contain at most two unique targets");
  }
  return std::nullopt;
}

std::expected<DetectorRequest, std::string> read_detector_request(const Json& value) {
  DetectorRequest out;
  // Index 0 is schemaVersion, 1 toolIds, 2 portTargets, 3 networkTargets, and the default branch
  // takes index 4, directoryTargetIds.
  Error err = read_json_record(value, kRequestKeys, "struct DetectorRequest", [&](std::size_t i, const Json& v) -> Error {
    switch (i) {
      case 0:
        // Read as u8, so 256 is a read error while 2 reads and is then refused by validation.
        return read_unsigned(v, 0xFF, "u8", out.schemaVersion);
      case 1:
        return read_list(v, out.toolIds,
                         [](const Json& item, ToolId& id) { return read_enum(item, kToolIdTexts, "ToolId", id); });
      case 2:
        return read_list(v, out.portTargets, read_port_target);
      case 3:
        return read_list(v, out.networkTargets, read_network_target);
      default:
        return read_list(v, out.directoryTargetIds, [](const Json& item, DirectoryTargetId& id) {
          return read_enum(item, kDirectoryTargetIdTexts, "DirectoryTargetId", id);
        });
    }
  });
  // On an error the partly filled request is dropped and only the reader's message is returned.
  if (err) return std::unexpected(std::move(*err));
  return out;
}

Json to_json(const SystemInfo& v) {
  Json j = Json::object();
  j["os"] = v.os;
  j["arch"] = v.arch;
  // Empty optional fields are left out rather than written as null.
  if (v.version) j["version"] = *v.version;
  if (v.build) j["build"] = *v.build;
  return j;
}

Json to_json(const ToolProbeResult& v) {
  Json j = Json::object();
  j["id"] = to_text(v.id);
  put_outcome(j, v.outcome);
  if (v.version) j["version"] = *v.version;
  if (v.pathHint) j["pathHint"] = *v.pathHint;
  return j;
}

Json to_json(const PortProbeResult& v) {
  Json j = Json::object();
  j["id"] = to_text(v.id);
  j["port"] = v.port;
  put_outcome(j, v.outcome);
  return j;
}

Json to_json(const NetworkProbeResult& v) {
  Json j = Json::object();
  j["id"] = v.id;
  j["host"] = v.host;
  j["port"] = v.port;
  j["resolved"] = v.resolved;
  put_outcome(j, v.outcome);
  return j;
}

Json to_json(const DirectoryProbeResult& v) {
  Json j = Json::object();
  j["id"] = to_text(v.id);
  j["exists"] = v.exists;
  j["readable"] = v.readable;
  j["writabilityEstimate"] = to_text(v.writabilityEstimate);
  put_outcome(j, v.outcome);
  if (v.pathHint) j["pathHint"] = *v.pathHint;
  return j;
}

Json to_json(const EnvironmentReport& v) {
  // Each record list becomes a JSON array in the same order, each element through its own to_json
  // overload.
  auto list = [](const auto& items) {
    Json a = Json::array();
    for (const auto& item : items) a.push_back(to_json(item));
    return a;
  };
  Json j = Json::object();
  j["schemaVersion"] = v.schemaVersion;
  j["system"] = to_json(v.system);
  j["tools"] = list(v.tools);
  j["ports"] = list(v.ports);
  j["network"] = list(v.network);
  j["directories"] = list(v.directories);
  j["durationMs"] = v.durationMs;
  j["bundledPayloadAvailable"] = v.bundledPayloadAvailable;
  return j;
}

Json to_json(const DetectorCommandError& v) {
  Json j = Json::object();
  j["code"] = to_text(v.code);
  j["message"] = v.message;
  return j;
}

}  // namespace kinst::detector
