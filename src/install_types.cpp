/*
 * Turns the installer's shared records to and from JSON. Requests come in through
 * read_install_request_fields, which accepts either a keyed object or a positional array and fills
 * each field through assign_field. Errors, progress payloads and results go out through the
 * to_json overloads. Enumerations become text by indexing fixed arrays with the enumerator's
 * value, so each array must list its texts in enumerator order. Error records leave out absent
 * versions, while result records write absent optional text as null through optional_text.
 */
#include "install_types.h"

#include <bitset>

#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst {

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

namespace {

// Position i holds the key of InstallRequestField enumerator i: the key lookup casts the index to
// the enumerator, and the array reader assigns element i to field i, so this order and the enum's
// must change together.
constexpr std::array<std::string_view, 6> kRequestKeys = {"moduleId", "apiKey",  "modelId",
                                                          "modelName", "baseUrl", "allowOverwrite"};

// Returns the reader's type message on a mismatch and nullopt on success; allowOverwrite must be a
// JSON boolean and every other field a JSON string, so 1 for apiKey or "true" for allowOverwrite
// is refused.
std::optional<std::string> assign_field(InstallRequestFields& out, InstallRequestField field, const Json& value) {
  if (field == InstallRequestField::AllowOverwrite) {
    if (!value.is_boolean()) return invalid_type_message(value, "a boolean");
    out.allowOverwrite = value.get<bool>();
    return std::nullopt;
  }
  if (!value.is_string()) return invalid_type_message(value, "a string");
  std::string text = value.get<std::string>();
  switch (field) {
    case InstallRequestField::ModuleId: out.moduleId = std::move(text); break;
    case InstallRequestField::ApiKey: out.apiKey = std::move(text); break;
    case InstallRequestField::ModelId: out.modelId = std::move(text); break;
    case InstallRequestField::ModelName: out.modelName = std::move(text); break;
    case InstallRequestField::BaseUrl: out.baseUrl = std::move(text); break;
    // Already handled and returned above; listed only so the switch names every enumerator.
    case InstallRequestField::AllowOverwrite: break;
  }
  return std::nullopt;
}

}  // namespace

InstallError make_install_error(InstallErrorCode code, std::string_view message) {
  // The code is stored as its table text and both versions start absent; with_versions adds them
  // afterwards.
  return InstallError{std::string(to_text(code)), std::string(message), std::nullopt, std::nullopt};
}

InstallError make_install_error_with_text(InstallErrorCode code, std::string&& message) {
  return InstallError{std::string(to_text(code)), std::move(message), std::nullopt, std::nullopt};
}

// Takes the error by value and replaces both versions, so passing nullopt clears a version set
// earlier.
InstallError with_versions(InstallError error, std::optional<std::string_view> current,
                           std::optional<std::string_view> target) {
  error.currentVersion = current ? std::optional<std::string>(std::string(*current)) : std::nullopt;
  error.targetVersion = target ? std::optional<std::string>(std::string(*target)) : std::nullopt;
  return error;
}

// A text of at most kLongestSecret bytes cannot hold more characters, and one over four times that
// must, since a UTF-8 character takes at most four bytes; only in between are characters counted:
// 8000 bytes gives false at once, 40000 bytes true at once, 9000 bytes of three-byte characters
// counts 3000 and gives false.
bool longer_than_a_secret(std::string_view secret) {
  // Past that many of the widest characters there is no need to count.
  return secret.size() > kLongestSecret &&
         (secret.size() > 4 * kLongestSecret || utf8_character_count(secret) > kLongestSecret);
}

std::expected<void, InstallError> check_api_key_length(std::string_view api_key) {
  // Leading and trailing Unicode space is not counted, so a key padded past the limit with spaces
  // still passes; the message carries only the limit, never the key.
  if (!longer_than_a_secret(trim_unicode_space(api_key))) return {};
  return std::unexpected(make_install_error_with_text(
      InstallErrorCode::InvalidInstallRequest,
      "API Key 过长（最多 " + std::to_string(kLongestSecret) + " 个字符），请检查是否粘贴了多余的内容。"));
}

Json to_json(const InstallError& error) {
  Json j = Json::object();
  j["code"] = error.code;
  j["message"] = error.message;
  if (error.currentVersion) j["currentVersion"] = *error.currentVersion;
  if (error.targetVersion) j["targetVersion"] = *error.targetVersion;
  return j;
}

namespace {

// Maps one object key to its field; keys outside the six give nothing.
std::optional<InstallRequestField> visit_install_request_field(std::string_view key) {
  // An exact byte comparison, so a key differing only in letter case, such as "ModuleId", is not
  // matched and the caller skips it.
  for (std::size_t i = 0; i < kRequestKeys.size(); ++i) {
    if (key == kRequestKeys[i]) return static_cast<InstallRequestField>(i);
  }
  return std::nullopt;
}

}  // namespace

std::expected<InstallRequestFields, std::string> read_install_request_fields(const Json& value,
                                                                             std::string_view type_name) {
  InstallRequestFields out;
  if (value.is_object()) {
    // One bit per field in enumerator order, set when its key is first read.
    std::bitset<6> seen;
    for (const auto& [key, member] : value.items()) {
      auto field = visit_install_request_field(key);
      // Keys outside the six are ignored, not refused.
      if (!field) continue;
      auto index = static_cast<std::size_t>(*field);
      // A second occurrence of the same field is refused by its key even when both values are
      // valid.
      if (seen.test(index)) return std::unexpected(duplicate_field_message(key));
      seen.set(index);
      // The first bad value ends the read, so later keys are not checked.
      if (auto err = assign_field(out, *field, member)) return std::unexpected(std::move(*err));
    }
    // Only the first five fields are required; a missing allowOverwrite keeps its default of
    // false, and with several missing the first in key order is reported.
    for (std::size_t i = 0; i < 5; ++i) {
      if (!seen.test(i)) return std::unexpected(missing_field_message(kRequestKeys[i]));
    }
    return out;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    // Elements are read one by one, so a wrong type before the end is
    // reported before the length is.
    for (std::size_t i = 0; i < n && i < 6; ++i) {
      // Element i goes to field i; at most six elements are read even when more are present.
      if (auto err = assign_field(out, static_cast<InstallRequestField>(i), value[i])) {
        return std::unexpected(std::move(*err));
      }
    }
    // A five-element array passes with allowOverwrite left false; with three valid strings, those
    // three fields are read and then the length message is returned.
    if (n < 5) return std::unexpected(invalid_length_message(n, std::string(type_name) + " with 6 elements"));
    // An array of seven elements is refused only after its first six have been assigned and
    // checked.
    if (n > 6) return std::unexpected(invalid_length_message(n, "fewer elements in array"));
    return out;
  }
  // Any other JSON kind, such as a string or number, is reported with the request's type name.
  return std::unexpected(invalid_type_message(value, type_name));
}

Json to_json(const InstallProgress& p) {
  return Json{{"taskId", p.taskId}, {"status", p.status}, {"message", p.message}};
}

Json to_json(const ModuleInstallProgress& p) {
  return Json{{"moduleId", p.moduleId}, {"taskId", p.taskId}, {"status", p.status}, {"message", p.message}};
}

Json to_json(const KestruneInstallResult& r) {
  Json j = Json::object();
  j["version"] = r.version;
  j["address"] = r.address;
  j["port"] = r.port;
  j["dashboardUrl"] = optional_text(r.dashboardUrl);
  j["backupPath"] = optional_text(r.backupPath);
  return j;
}

Json to_json(const HermesInstallResult& r) {
  Json j = Json::object();
  j["version"] = r.version;
  j["configPath"] = r.configPath;
  j["backupPath"] = optional_text(r.backupPath);
  return j;
}

std::string_view to_text(CodexCompatibility value) {
  static constexpr std::array<std::string_view, 5> texts = {"compatible", "incompatible", "auth-required",
                                                            "auth-rejected", "unverified"};
  // Indexed by the enumerator's value, so the texts follow CodexCompatibility's order: Unverified
  // is 4 and gives "unverified".
  return texts[static_cast<std::size_t>(value)];
}

std::string_view to_text(CodexDesktopStatus value) {
  static constexpr std::array<std::string_view, 4> texts = {"already-installed", "installed", "needs-user-action",
                                                            "failed"};
  // Same index mapping for CodexDesktopStatus; Failed, the result's default status, is index 3.
  return texts[static_cast<std::size_t>(value)];
}

Json to_json(const CodexDesktopResult& r) {
  Json j = Json::object();
  // The status is always written as text; every other desktop field may be null.
  j["status"] = to_text(r.status);
  j["packageName"] = optional_text(r.packageName);
  j["version"] = optional_text(r.version);
  j["applicationUserModelId"] = optional_text(r.applicationUserModelId);
  j["storeUri"] = optional_text(r.storeUri);
  j["actionKind"] = optional_text(r.actionKind);
  j["downloadUrl"] = optional_text(r.downloadUrl);
  j["errorCode"] = optional_text(r.errorCode);
  j["message"] = optional_text(r.message);
  return j;
}

Json to_json(const CodexInstallResult& r) {
  Json j = Json::object();
  j["version"] = r.version;
  j["configPath"] = r.configPath;
  j["backupPath"] = optional_text(r.backupPath);
  j["compatibility"] = to_text(r.compatibility);
  // The desktop result nests as an object under "desktop".
  j["desktop"] = to_json(r.desktop);
  return j;
}

Json to_json(const InstallerInfo& info) {
  return Json{{"name", info.name}, {"version", info.version}, {"platform", info.platform}};
}

}  // namespace kinst
