// The merge of an install request into kestrune.json and the port rewrite.
// Both change only the members the installer owns, on a parsed document (the
// text forms parse first) and write the whole document back; a failure
// leaves nothing written.
#include "installer/kestrune/config.h"

#include "installer/config/config_files.h"
#include "platform/folders.h"
#include "platform/utf8_path.h"
#include "support/json_writer.h"
#include "support/unicode_space.h"
#include "support/case_fold.h"

namespace kinst::kestrune {
namespace {

// The member's object, inserted empty when missing; `message` when the
// member holds something else.  `parent` is an object.
std::expected<SortedJson*, InstallError> child_object(SortedJson& parent, const std::string& name,
                                                      std::string_view message) {
  // The caller must pass an object. ensure_object_child checks the root, and the deeper calls pass
  // objects this function returned.
  auto& members = parent.get_ref<SortedJson::object_t&>();
  // try_emplace inserts an empty object only when the name is absent. An existing member of any
  // type is kept and then checked.
  auto it = members.try_emplace(name, SortedJson::object()).first;
  // A member holding a string, number, array or null is not overwritten; the write fails with
  // `message` and the user's value survives.
  if (!it->second.is_object()) return std::unexpected(config_write_error(message));
  return &it->second;
}

}  // namespace

std::filesystem::path kestrune_config_path(const std::filesystem::path& home) {
  return home / ".kestrune" / "kestrune.json";
}

std::expected<std::filesystem::path, InstallError> locate_kestrune_config(const Env& env) {
  auto home = resolve_home_dir(env);
  if (!home) return std::unexpected(home.error());
  return kestrune_config_path(*home);
}

InstallError config_write_error(std::string_view message) {
  return make_install_error(InstallErrorCode::ConfigWriteFailed, message);
}

std::expected<std::optional<std::string>, InstallError> read_existing_config(const std::filesystem::path& path) {
  return read_config_if_present(path, "无法读取现有 Kestrune 配置。");
}

namespace {

// The raw text is kept whether or not it parses, so reload_kestrune_config can compare it against
// the file.
KestruneConfigFile parsed_config(std::string text) {
  using State = KestruneConfigFile::State;
  auto parsed = parse_json5(text);
  if (!parsed) return {State::Unparsable, {}, std::move(text)};
  return {State::Parsed, std::move(*parsed), std::move(text)};
}

KestruneConfigFile unread_config(ConfigReadFailure failure) {
  using State = KestruneConfigFile::State;
  // Only a missing file is Missing; every other read failure is Unreadable. Neither keeps any
  // text.
  return {failure == ConfigReadFailure::missing ? State::Missing : State::Unreadable, {}, {}};
}

}  // namespace

KestruneConfigFile load_kestrune_config(const std::filesystem::path& path) {
  auto text = read_config_text(path);
  if (!text) return unread_config(text.error());
  return parsed_config(std::move(*text));
}

// Returns `earlier` unchanged when it was read before and the file's text is identical, which
// skips a reparse. A read failure now replaces even a parsed `earlier`.
KestruneConfigFile reload_kestrune_config(const std::filesystem::path& path, KestruneConfigFile earlier) {
  using State = KestruneConfigFile::State;
  auto text = read_config_text(path);
  if (!text) return unread_config(text.error());
  // Missing and Unreadable carry empty text. Without this test, an empty file would match them and
  // keep the wrong state.
  const bool was_read = earlier.state == State::Parsed || earlier.state == State::Unparsable;
  if (was_read && earlier.text == *text) return earlier;
  // The earlier tree goes before the new one is built: a large file costs
  // one tree at a time, not two.
  earlier = {};
  return parsed_config(std::move(*text));
}

namespace {

// The member's object inside `value`, inserted empty when missing; fails when
// `value` is not an object or the member is something else.
std::expected<SortedJson*, InstallError> ensure_object_child(SortedJson& value, std::string_view name) {
  // A root that is an array or a scalar gets its own message before any member is touched.
  if (!value.is_object()) return std::unexpected(config_write_error("Kestrune 配置根节点必须是对象。"));
  return child_object(value, std::string(name), "Kestrune 配置结构与预期不一致。");
}

}  // namespace

// Compares in ASCII lower case after trimming. Matches when modelId is "anthropic" or starts with
// "claude-", or when modelName starts with "claude " including the space. For example, " Claude-3
// " gives "claude-3", which is true, while a name of just "Claude" is false.
bool is_messages_api_model(const KestruneInstallRequest& request) {
  const std::string id = ascii_lower(trim_unicode_space(request.modelId));
  const std::string name = ascii_lower(trim_unicode_space(request.modelName));
  return id == "anthropic" || id.starts_with("claude-") || name.starts_with("claude ");
}

// Writes pretty JSON under a size cap. Too large gives the shared replace_failed text; any other
// write error gives the caller's message.
std::expected<std::string, InstallError> kestrune_config_text(const SortedJson& root,
                                                              std::string_view no_json_message,
                                                              std::size_t max_bytes) {
  auto written = write_pretty_json(root, max_bytes);
  if (written) return std::move(*written);
  if (written.error() == JsonWriteError::TooLarge) {
    return std::unexpected(config_write_error(kestrune_config_texts().replace_failed));
  }
  return std::unexpected(config_write_error(no_json_message));
}

// moduleId must be exactly "kestrune", untrimmed. modelId and baseUrl must not be blank. modelName
// and apiKey may be blank.
std::expected<void, InstallError> check_kestrune_merge_request(const KestruneInstallRequest& request) {
  if (request.moduleId != "kestrune" || trim_unicode_space(request.modelId).empty() ||
      trim_unicode_space(request.baseUrl).empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::InvalidInstallRequest, "Kestrune 配置参数不完整。"));
  }
  return {};
}

std::expected<void, InstallError> merge_into_kestrune_document(SortedJson& root,
                                                               const KestruneInstallRequest& request) {
  // The request is checked here as well, because this merge can be called on a document without
  // going through merge_kestrune_config.
  if (auto valid = check_kestrune_merge_request(request); !valid) return valid;
  const std::string model_id(trim_unicode_space(request.modelId));
  const std::string model_name(trim_unicode_space(request.modelName));
  const std::string base_url(trim_unicode_space(request.baseUrl));
  // Every value is stored trimmed.
  const std::string api_key(trim_unicode_space(request.apiKey));

  auto models = ensure_object_child(root, "models");
  if (!models) return std::unexpected(models.error());
  auto providers = child_object(**models, "providers", "模型供应商配置结构无效。");
  if (!providers) return std::unexpected(providers.error());
  auto tovrel = child_object(**providers, "tovrel", "TOVREL 供应商配置结构无效。");
  if (!tovrel) return std::unexpected(tovrel.error());
  SortedJson& provider = **tovrel;
  // Only the "tovrel" provider is written. Other providers, and members of tovrel not set below,
  // are left as they were.
  provider["baseUrl"] = base_url;
  // An empty key leaves any key the provider already has, so a request without a key does not
  // erase it.
  if (!api_key.empty()) provider["apiKey"] = api_key;
  provider["api"] = is_messages_api_model(request) ? "anthropic-messages" : "openai-completions";
  // The provider's model list is replaced by exactly one entry, which drops its earlier models.
  provider["models"] = SortedJson::array({SortedJson{{"id", model_id}, {"name", model_name}}});

  auto agents = ensure_object_child(root, "agents");
  if (!agents) return std::unexpected(agents.error());
  auto defaults = child_object(**agents, "defaults", "默认代理配置结构无效。");
  if (!defaults) return std::unexpected(defaults.error());
  // For example, modelId "m1" gives "tovrel/m1", used both as the primary model and as the only
  // key of defaults.models.
  const std::string primary = "tovrel/" + model_id;
  (**defaults)["model"] = SortedJson{{"primary", primary}};
  SortedJson model_entries = SortedJson::object();
  model_entries[primary] = SortedJson::object();
  (**defaults)["models"] = std::move(model_entries);

  // Every merge resets the gateway port to kDefaultGatewayPort and the bind to loopback,
  // overwriting a port set earlier. set_gateway_port changes the port afterwards.
  auto gateway = ensure_object_child(root, "gateway");
  if (!gateway) return std::unexpected(gateway.error());
  (**gateway)["port"] = kDefaultGatewayPort;
  (**gateway)["bind"] = "loopback";
  return {};
}

std::expected<std::string, InstallError> merge_kestrune_config(std::optional<std::string_view> existing,
                                                               const KestruneInstallRequest& request,
                                                               std::size_t max_bytes) {
  // The request is checked before parsing, so an invalid request reports its own error even when
  // the existing text is unparsable.
  if (auto valid = check_kestrune_merge_request(request); !valid) return std::unexpected(valid.error());
  // With no existing text, the merge starts from an empty object.
  SortedJson root = SortedJson::object();
  if (existing) {
    auto parsed = parse_json5(*existing);
    // Unparsable existing text fails the merge, so it is not replaced by a new document.
    if (!parsed) return std::unexpected(config_write_error("现有 Kestrune 配置无法解析。"));
    root = std::move(*parsed);
  }
  if (auto merged = merge_into_kestrune_document(root, request); !merged) return std::unexpected(merged.error());
  return kestrune_config_text(root, kConfigUnwritableMessage, max_bytes);
}

// Only changes a gateway object that already exists. Unlike the merge, it never creates one.
std::expected<void, InstallError> set_gateway_port_in_document(SortedJson& root, std::uint16_t port) {
  const SortedJson* gateway = find_member(root, "gateway");
  if (gateway == nullptr || !gateway->is_object()) {
    return std::unexpected(config_write_error("Unable to set the Kestrune Gateway port in the configuration."));
  }
  // "gateway" is known to be an object here, so this only sets its port member.
  root["gateway"]["port"] = port;
  return {};
}

std::expected<std::string, InstallError> set_gateway_port(std::string_view text, std::uint16_t port,
                                                          std::size_t max_bytes) {
  auto root = parse_json5(text);
  if (!root) return std::unexpected(config_write_error("Unable to parse the generated Kestrune configuration."));
  if (auto set = set_gateway_port_in_document(*root, port); !set) return std::unexpected(set.error());
  return kestrune_config_text(*root, "Unable to serialize the Kestrune configuration.", max_bytes);
}

// Any state other than Parsed, whether missing, unreadable or not JSON5, gives no port.
std::optional<std::uint16_t> read_gateway_port(const std::filesystem::path& path) {
  const KestruneConfigFile file = load_kestrune_config(path);
  if (file.state != KestruneConfigFile::State::Parsed) return std::nullopt;
  return gateway_port_in(file.document);
}

// Gives a port only for an integer from 1 to 65535. Zero, negative numbers, larger numbers,
// decimals and strings give nothing.
std::optional<std::uint16_t> gateway_port_in(const SortedJson& root) {
  const SortedJson* gateway = find_member(root, "gateway");
  const SortedJson* port = gateway ? find_member(*gateway, "port") : nullptr;
  if (port == nullptr) return std::nullopt;
  // Integers only: 18789.0 is a decimal number, "18789" a string.
  std::int64_t value = 0;
  if (port->is_number_unsigned()) {
    // Unsigned values above 65535 become 0 before the cast, so a huge value cannot wrap into
    // range. For example, 70000 becomes 0, which the range check rejects.
    value = port->get<std::uint64_t>() > 65535 ? 0 : static_cast<std::int64_t>(port->get<std::uint64_t>());
  } else if (port->is_number_integer()) {
    value = port->get<std::int64_t>();
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Null for a non-object value or an absent member. The pointer refers into `value` and is only
// good while `value` is unchanged.
const SortedJson* find_member(const SortedJson& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(std::string(name));
  return it == value.end() ? nullptr : &*it;
}

}  // namespace kinst::kestrune
