#include "installer/hermes/config_yaml.h"

#include <fstream>
#include <system_error>

#include "installer/config/config_files.h"
#include "support/yaml_emit.h"
#include "support/yaml_tree.h"
#include "installer/hermes/base_folder.h"
#include "installer/hermes/stages.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst::hermes {

namespace fs = std::filesystem;

namespace {

InstallError config_error(std::string_view message) {
  return make_install_error(InstallErrorCode::ConfigWriteFailed, message);
}

// A key that reads as the string `name`: plain, quoted, or tagged !!str or
// with the non-specific "!".
bool is_string_key(const YamlNode& key, std::string_view name) {
  return key.kind == YamlNode::Kind::Scalar && key.text == name &&
         (!key.tag || key.tag == "!" || key.tag == "tag:yaml.org,2002:str");
}

struct DuplicateKey {};

// The entry of the mapping whose key (an alias looked through) is the
// string `name`.  A key the merge sets may not stand twice: readers differ
// on which one counts, so either choice could leave the old value in force.
std::expected<std::optional<std::size_t>, DuplicateKey> find_key(const YamlNode& mapping, std::string_view name,
                                                                 const YamlAnchors& anchors) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < mapping.entry_count(); ++i) {
    if (!is_string_key(anchors.resolve(mapping.key(i)), name)) continue;
    if (found) return std::unexpected(DuplicateKey{});
    found = i;
  }
  return found;
}

// Sets the key's value where it stands, or appends the key.
std::expected<void, DuplicateKey> set_key(YamlNode& mapping, std::string_view name, YamlNode value,
                                          const YamlAnchors& anchors) {
  const auto found = find_key(mapping, name, anchors);
  if (!found) return std::unexpected(found.error());
  if (*found) {
    mapping.value(**found) = std::move(value);
  } else {
    mapping.append(YamlNode::plain(std::string(name)), std::move(value));
  }
  return {};
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

std::string without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

fs::path hermes_config_path(const fs::path& base) { return hermes_folder(base) / "config.yaml"; }

std::expected<std::optional<std::string>, InstallError> read_hermes_config(const fs::path& path) {
  return read_config_if_present(path, kHermesConfigReadFailedMessage);
}

std::expected<std::string, InstallError> merge_hermes_config(const std::optional<std::string>& existing,
                                                             const HermesInstallRequest& request,
                                                             std::size_t max_bytes) {
  if (auto valid = validate_hermes_request(request); !valid) return std::unexpected(valid.error());

  YamlDocument doc;
  if (existing) {
    auto read = read_yaml_document(*existing);
    if (!read) return std::unexpected(config_error(kHermesConfigUnparsableMessage));
    doc = std::move(*read);
  } else {
    doc.root = YamlNode::mapping();
  }
  // Tags around the root and around `model` are looked through and kept.
  if (!doc.root.is_mapping()) return std::unexpected(config_error(kHermesConfigRootMessage));

  // The tree as read, for the aliases of what the merge changes.  Without
  // aliases nothing needs it, and a copy would double what a large file
  // costs.
  const YamlNode original = has_alias(doc.root) ? doc.root : YamlNode::null();
  const YamlAnchors anchors(original);
  YamlNode& root = doc.root;
  root.anchor = 0;

  const auto model_entry = find_key(root, "model", anchors);
  if (!model_entry) return std::unexpected(config_error(kHermesConfigUnparsableMessage));
  YamlNode* model = nullptr;
  if (*model_entry) {
    model = &root.value(**model_entry);
    // An alias of a mapping becomes a copy of it, changed here alone.
    const YamlNode& target = anchors.resolve(*model);
    if (!target.is_mapping()) {
      *model = YamlNode::mapping();
    } else if (&target != model) {
      *model = target;
    }
    model->anchor = 0;
  } else {
    root.append(YamlNode::plain("model"), YamlNode::mapping());
    model = &root.value(root.entry_count() - 1);
  }

  const std::string api_key = trimmed(request.apiKey);
  bool sets_ok = set_key(*model, "provider", YamlNode::string("custom"), anchors) &&
                 set_key(*model, "default", YamlNode::string(trimmed(request.modelId)), anchors) &&
                 set_key(*model, "base_url", YamlNode::string(without_trailing_slashes(request.baseUrl)), anchors);
  if (sets_ok && !api_key.empty()) sets_ok = bool(set_key(*model, "api_key", YamlNode::string(api_key), anchors));
  if (!sets_ok) return std::unexpected(config_error(kHermesConfigUnparsableMessage));

  if (!restore_aliases(root, anchors)) return std::unexpected(config_error(kHermesConfigWriteMessage));
  auto text = write_yaml_document(doc, max_bytes);
  if (!text) {
    if (text.error() == YamlWriteError::TooLarge) {
      return std::unexpected(config_error(general_config_texts(kHermesConfigLabel).replace_failed));
    }
    return std::unexpected(config_error(kHermesConfigWriteMessage));
  }
  return std::move(*text);
}

}  // namespace kinst::hermes
