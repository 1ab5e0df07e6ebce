/*
 * Tests reading and checking detector requests, and the JSON that reports and errors are written
 * as. read_detector_request turns JSON into a typed request, or into an error string for missing
 * keys, wrong types, unknown enum values and out-of-range numbers. Only a request it has read
 * reaches validate_detector_request, which checks the size limits, value ranges, formats and
 * uniqueness and returns the first rule broken. The case tables pin both the wording and which
 * rule wins when a request breaks several. The report tests check that absent optional fields are
 * left out, and that every reason code has its expected status.
 */
#include <gtest/gtest.h>

#include <string>

#include "detector/types.h"

namespace kinst::detector {
namespace {

Json valid_request() {
  // The base that every case edits: schema 1 and four empty lists, a request that is itself valid.
  return Json::parse(R"({"schemaVersion":1,"toolIds":[],"portTargets":[],"networkTargets":[],"directoryTargetIds":[]})",
                     nullptr, true, false);
}

Json net(const std::string& id, const std::string& host, int port = 443) {
  return Json{{"id", id}, {"host", host}, {"port", port}};
}

// Returns nullopt for a valid request, otherwise the validation message. "unreadable" makes the
// comparison fail when the reader refuses a request that should have reached validation.
std::optional<std::string> validation_message(const Json& request) {
  auto read = read_detector_request(request);
  EXPECT_TRUE(read.has_value()) << request.dump() << " -> " << read.error();
  if (!read) return "unreadable";
  auto error = validate_detector_request(*read);
  if (!error) return std::nullopt;
  // Every validation failure carries InvalidDetectorRequest; only the message tells the rules
  // apart.
  EXPECT_EQ(error->code, DetectorCommandErrorCode::InvalidDetectorRequest);
  return error->message;
}

TEST(DetectorRequest, ValidationRulesInOrderWithTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::optional<std::string> message;
  };
  // 64 letters for an id and 253 for a host are the longest accepted; the cases below add one
  // letter to each and expect rejection.
  const std::string id64(64, 'a');
  const std::string host253(253, 'h');
  // Schema comes first. Then, for ports: count, then range, then unique ids. For network targets,
  // the count is checked before anything else, and format before unique ids. More than four tools
  // or a repeated tool share one message, as do more than two directories or a repeated directory.
  const std::vector<Case> cases = {
      {"empty lists", [](Json&) {}, std::nullopt},
      {"schema 2 wins over other faults",
       [](Json& r) {
         r["schemaVersion"] = 2;
         r["toolIds"] = {"git", "git"};
       },
       "schemaVersion must be 1"},
      {"five tools", [](Json& r) { r["toolIds"] = {"node", "npm", "git", "codex", "node"}; },
       "toolIds must contain at most four unique known tools"},
      {"tool twice", [](Json& r) { r["toolIds"] = {"git", "git"}; },
       "toolIds must contain at most four unique known tools"},
      {"three ports",
       [](Json& r) {
         r["portTargets"] = Json::array({{{"id", "kestrune"}, {"port", 1}}, {{"id", "hermes"}, {"port", 2}},
                                         {{"id", "hermes"}, {"port", 3}}});
       },
       "portTargets must contain at most two entries"},
      {"port 0 before repeated id",
       [](Json& r) {
         r["portTargets"] = Json::array({{{"id", "kestrune"}, {"port", 0}}, {{"id", "kestrune"}, {"port", 5}}});
       },
       "port target values must be between 1 and 65535"},
      {"repeated port id",
       [](Json& r) {
         r["portTargets"] = Json::array({{{"id", "kestrune"}, {"port", 4}}, {{"id", "kestrune"}, {"port", 5}}});
       },
       "port target ids must be unique"},
      {"nine malformed network targets",
       [](Json& r) {
         r["networkTargets"] = Json::array();
         // Nine targets, each with a bad id, an IPv6 host and port 0, still report only the count,
         // so the count is checked before any target.
         for (int i = 0; i < 9; ++i) r["networkTargets"].push_back(net("bad id", "::1", 0));
       },
       "networkTargets must contain at most eight entries"},
      {"network port 0", [](Json& r) { r["networkTargets"] = Json::array({net("a", "h", 0)}); },
       "network target ports must be between 1 and 65535"},
      {"id of 64 letters and host of 253", [&](Json& r) { r["networkTargets"] = Json::array({net(id64, host253)}); },
       std::nullopt},
      {"id of 65", [&](Json& r) { r["networkTargets"] = Json::array({net(id64 + "a", "h")}); },
       "network target id or host has an invalid format"},
      {"host of 254", [&](Json& r) { r["networkTargets"] = Json::array({net("a", host253 + "h")}); },
       "network target id or host has an invalid format"},
      {"dotted names and IPv4",
       [](Json& r) { r["networkTargets"] = Json::array({net("a", "127.0.0.1"), net("b_2", "mirror-1.example.test")}); },
       std::nullopt},
      {"IPv6 literal", [](Json& r) { r["networkTargets"] = Json::array({net("a", "::1")}); },
       "network target id or host has an invalid format"},
      {"host with port", [](Json& r) { r["networkTargets"] = Json::array({net("a", "example.test:80")}); },
       "network target id or host has an invalid format"},
      {"empty host", [](Json& r) { r["networkTargets"] = Json::array({net("a", "")}); },
       "network target id or host has an invalid format"},
      {"non-ASCII id", [](Json& r) { r["networkTargets"] = Json::array({net("\xC3\xA9", "h")}); },
       "network target id or host has an invalid format"},
      {"repeat with bad host: format first",
       [](Json& r) { r["networkTargets"] = Json::array({net("a", "h"), net("a", "bad host")}); },
       "network target id or host has an invalid format"},
      {"repeated network id, same host allowed",
       [](Json& r) { r["networkTargets"] = Json::array({net("a", "h"), net("b", "h"), net("a", "h")}); },
       "network target ids must be unique"},
      {"ids differing in case are distinct",
       [](Json& r) { r["networkTargets"] = Json::array({net("a", "h"), net("A", "h")}); }, std::nullopt},
      {"three directories",
       [](Json& r) { r["directoryTargetIds"] = {"user-config-root", "executable-parent", "user-config-root"}; },
       "directoryTargetIds must contain at most two unique targets"},
      {"directory twice", [](Json& r) { r["directoryTargetIds"] = {"executable-parent", "executable-parent"}; },
       "directoryTargetIds must contain at most two unique targets"},
  };
  // Each case starts from a fresh valid request, so no edit carries over into the next case.
  for (const Case& c : cases) {
    Json request = valid_request();
    c.edit(request);
    EXPECT_EQ(validation_message(request), c.message) << c.name;
  }
}

// Type-level faults stop at the reader. Enum names match case-sensitively, the port must fit 16
// bits, the schema must be a non-negative integer (1.0 is refused), and the host must be a string.
TEST(DetectorRequest, ReaderRefusesBeforeValidation) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing key", [](Json& r) { r.erase("networkTargets"); }, "missing field `networkTargets`"},
      {"null list", [](Json& r) { r["toolIds"] = nullptr; }, "invalid type: null, expected a sequence"},
      {"unknown tool", [](Json& r) { r["toolIds"] = {"python"}; },
       "unknown variant `python`, expected one of `node`, `npm`, `git`, `codex`"},
      {"tool in another case", [](Json& r) { r["toolIds"] = {"Node"}; },
       "unknown variant `Node`, expected one of `node`, `npm`, `git`, `codex`"},
      {"port too large", [](Json& r) { r["portTargets"] = Json::array({{{"id", "hermes"}, {"port", 65536}}}); },
       "invalid value: integer `65536`, expected u16"},
      {"schema as float", [](Json& r) { r["schemaVersion"] = 1.0; },
       "invalid type: floating point `1.0`, expected u8"},
      {"negative schema", [](Json& r) { r["schemaVersion"] = -1; }, "invalid value: integer `-1`, expected u8"},
      {"host as number", [](Json& r) { r["networkTargets"] = Json::array({{{"id", "a"}, {"host", 1}, {"port", 1}}}); },
       "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    Json request = valid_request();
    c.edit(request);
    auto read = read_detector_request(request);
    // The reader's refusal ends the case here, so validation never runs on these requests.
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error(), c.message) << c.name;
  }
}

TEST(DetectorRequest, ReaderAcceptsArrayRecordsEnumObjectsAndIgnoresUnknownKeys) {
  // Accepts an enum given as a one-key object such as {"git":null}, a port target given as the
  // array [id, port], and unknown keys such as "extra" and "x", which are ignored.
  Json request = Json::parse(R"({"extra":true,"schemaVersion":1,"toolIds":[{"git":null},"node"],
      "portTargets":[["hermes",18789]],"networkTargets":[{"id":"n","host":"h","port":80,"x":1}],
      "directoryTargetIds":["executable-parent"]})");
  auto read = read_detector_request(request);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->toolIds, (std::vector<ToolId>{ToolId::Git, ToolId::Node}));
  EXPECT_EQ(read->portTargets, (std::vector<PortTarget>{{PortTargetId::Hermes, 18789}}));
  EXPECT_EQ(read->networkTargets, (std::vector<NetworkTarget>{{"n", "h", 80}}));

  // A top-level array is read field by field in order, and four elements against five fields fail
  // with a length message.
  auto as_array = read_detector_request(Json::parse(R"([1,[],[],[]])"));
  ASSERT_FALSE(as_array.has_value());
  EXPECT_EQ(as_array.error(), "invalid length 4, expected struct DetectorRequest with 5 elements");
}

TEST(DetectorReport, KeysOmittedWhenAbsentNeverNull) {
  // Builds a report with optional fields unset, one entry each in tools, ports and directories,
  // and network left empty.
  EnvironmentReport report;
  report.system = SystemInfo{"windows", "x86_64", std::nullopt, std::nullopt};
  report.ports.push_back(PortProbeResult{PortTargetId::Kestrune, 18789, available("端口可用")});
  report.tools.push_back(ToolProbeResult{ToolId::Node, failed(ReasonCode::ToolNotFound), std::nullopt, std::nullopt});
  report.directories.push_back(DirectoryProbeResult{DirectoryTargetId::UserConfigRoot, false, false,
                                                    WritabilityEstimate::Unknown, failed(ReasonCode::DirectoryNotFound),
                                                    "<USER_HOME>/x"});
  report.durationMs = 12;
  // Unset fields are left out, never written as null, e.g. the system's version and build and the
  // port's reasonCode. The empty network list appears as [], and messages come from the reason
  // code. schemaVersion and bundledPayloadAvailable are filled in without being set above.
  EXPECT_EQ(to_json(report).dump(),
            R"({"schemaVersion":1,"system":{"os":"windows","arch":"x86_64"},)"
            R"("tools":[{"id":"node","status":"missing","message":"未在 PATH 中找到工具","reasonCode":"TOOL_NOT_FOUND"}],)"
            R"("ports":[{"id":"kestrune","port":18789,"status":"available","message":"端口可用"}],"network":[],)"
            R"("directories":[{"id":"user-config-root","exists":false,"readable":false,"writabilityEstimate":"unknown",)"
            R"("status":"missing","message":"目录不存在；仅检查了最近现有父目录的元数据","reasonCode":"DIRECTORY_NOT_FOUND",)"
            R"("pathHint":"<USER_HOME>/x"}],"durationMs":12,"bundledPayloadAvailable":false})");

  SystemInfo windows{"windows", "x86_64", "10.0.22631.4602", 22631};
  // When set, version and build appear after os and arch.
  EXPECT_EQ(to_json(windows).dump(), R"({"os":"windows","arch":"x86_64","version":"10.0.22631.4602","build":22631})");
  // A request error is written as just its code and message.
  EXPECT_EQ(to_json(invalid_detector_request("schemaVersion must be 1")).dump(),
            R"({"code":"INVALID_DETECTOR_REQUEST","message":"schemaVersion must be 1"})");
}

TEST(DetectorReport, EveryReasonCodeHasItsStatus) {
  // The status of a reason code is what the page's preflight rules read.
  std::map<std::string, std::string> expected = {
      {"TOOL_NOT_FOUND", "missing"},        {"TOOL_PERMISSION_DENIED", "blocked"},
      {"TOOL_START_FAILED", "error"},       {"TOOL_EXIT_NONZERO", "error"},
      {"TOOL_TIMEOUT", "timeout"},          {"PORT_IN_USE", "blocked"},
      {"PORT_PERMISSION_DENIED", "blocked"}, {"PORT_CHECK_FAILED", "error"},
      {"NETWORK_PERMISSION_DENIED", "blocked"}, {"TCP_CONNECTION_REFUSED", "blocked"},
      {"NETWORK_TIMEOUT", "timeout"},       {"DNS_OR_NETWORK_ERROR", "error"},
      {"DIRECTORY_TARGET_MISSING", "missing"}, {"DIRECTORY_NOT_FOUND", "missing"},
      {"DIRECTORY_PERMISSION_DENIED", "blocked"}, {"DIRECTORY_CHECK_FAILED", "error"},
      {"DETECTOR_TOTAL_TIMEOUT", "timeout"}, {"PROBE_PANIC", "error"},
  };
  // Equal sizes plus at(), which throws for a code not in the map, make the table and the map
  // cover the same codes.
  ASSERT_EQ(kReasons.size(), expected.size());
  for (const ReasonInfo& r : kReasons) EXPECT_EQ(to_text(r.status), expected.at(std::string(r.code))) << r.code;
}

}  // namespace
}  // namespace kinst::detector
