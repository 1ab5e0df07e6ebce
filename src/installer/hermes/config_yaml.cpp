#include "installer/hermes/config_yaml.h"

#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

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

// The tree as read, with its aliases looked through.  Few files have an
// alias where the merge looks (a key of the root or of `model`, `model`'s
// value): the anchored nodes are indexed only when one is met.
class AsRead {
 public:
  explicit AsRead(const YamlNode& root) : root_(root) {}
  const YamlNode& resolve(const YamlNode& node) const {
    if (node.kind != YamlNode::Kind::Alias) return node;
    if (!anchors_) anchors_.emplace(root_);
    return anchors_->resolve(node);
  }

 private:
  const YamlNode& root_;
  mutable std::optional<YamlAnchors> anchors_;
};

struct DuplicateKey {};

// The entry of the mapping whose key (an alias looked through) is the
// string `name`.  A key the merge sets may not stand twice: readers differ
// on which one counts, so either choice could leave the old value in force.
std::expected<std::optional<std::size_t>, DuplicateKey> find_key(const YamlNode& mapping, std::string_view name,
                                                                 const AsRead& as_read) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < mapping.entry_count(); ++i) {
    if (!is_string_key(as_read.resolve(mapping.key(i)), name)) continue;
    if (found) return std::unexpected(DuplicateKey{});
    found = i;
  }
  return found;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

std::string without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

// Makes the aliases of the tree read, once the keys are set, what they read
// before.  The edit changes the root (its anchor goes), `model` (its anchor
// goes, the owned keys' values are replaced; or its value is replaced by a
// mapping, or, an alias of a mapping, by a copy of it) and nothing else.
std::expected<void, InstallError> keep_aliases(YamlNode& root, std::optional<std::size_t> model_entry,
                                               const YamlNode* model_source, bool model_in_place,
                                               const std::vector<std::optional<std::size_t>>& owned_entries,
                                               const YamlLimits& limits) {
  YamlEdit edit;
  if (root.anchor != 0) edit.unanchored.push_back(&root);
  if (!model_entry) {
    edit.added_nodes = 2 + 2 * owned_entries.size();
  } else if (model_source == nullptr) {
    edit.replaced.push_back(&root.value(*model_entry));
    edit.added_nodes = 1 + 2 * owned_entries.size();
  } else {
    YamlNode& model = root.value(*model_entry);
    if (!model_in_place) {
      edit.expanded = &model;
      edit.expanded_from = model_source;
    } else if (model.anchor != 0) {
      edit.unanchored.push_back(&model);
    }
    for (const std::optional<std::size_t>& entry : owned_entries) {
      if (!entry) {
        edit.added_nodes += 2;
        if (!model_in_place) edit.expanded_appended += 2;
      } else if (model_in_place) {
        edit.added_nodes += 1;
        edit.replaced.push_back(&model.value(*entry));
      } else {
        edit.added_nodes += 1;
        edit.expanded_replaced.push_back(2 * *entry + 1);
      }
    }
  }
  // What an alias may name whose node the walk meets no anchor of first: the
  // root and `model` as they were, and what the edit replaces.  An anchored
  // root holds all of it.
  std::vector<const YamlNode*> originals;
  if (root.anchor != 0) {
    originals.push_back(&root);
  } else {
    for (const YamlNode* node : edit.unanchored) originals.push_back(node);
    for (const YamlNode* node : edit.replaced) originals.push_back(node);
  }
  // Copies past the node bound, as past the depth bound, make a document the
  // merge cannot write back within its bounds; the atomic write's own
  // message is for a text that write would refuse, which this need not be.
  if (!keep_aliases_through(root, edit, YamlAnchors(originals), limits)) {
    return std::unexpected(config_error(kHermesConfigWriteMessage));
  }
  return {};
}

// Sets the owned keys in the root's `model` mapping (made a mapping, or
// added, where it is none); every alias then reads what it read before.
std::expected<void, InstallError> set_model_keys(YamlNode& root,
                                                 std::vector<std::pair<std::string_view, YamlNode>> owned,
                                                 const YamlLimits& limits) {
  // Where the keys go, found before anything changes: the root's entry of
  // `model`, the mapping the new `model` is made from (its value, or what
  // its alias names; none: a new mapping), and each owned key's entry there.
  std::optional<std::size_t> model_entry;
  const YamlNode* model_source = nullptr;
  bool model_in_place = false;
  std::vector<std::optional<std::size_t>> owned_entries;
  {
    const AsRead as_read(root);
    const auto entry = find_key(root, "model", as_read);
    if (!entry) return std::unexpected(config_error(kHermesConfigUnparsableMessage));
    model_entry = *entry;
    if (model_entry) {
      const YamlNode& value = root.value(*model_entry);
      const YamlNode& target = as_read.resolve(value);
      if (target.is_mapping()) model_source = &target;
      model_in_place = &target == &value;
    }
    for (const auto& [name, value] : owned) {
      const auto at = model_source ? find_key(*model_source, name, as_read) : std::optional<std::size_t>();
      if (!at) return std::unexpected(config_error(kHermesConfigUnparsableMessage));
      owned_entries.push_back(*at);
    }
  }

  // The tree is made ready first, while the nodes the aliases read are as
  // they were: nothing needs keeping aside.  An alias of `model`'s mapping is
  // its copy after that.
  if (has_alias(root)) {
    auto kept = keep_aliases(root, model_entry, model_source, model_in_place, owned_entries, limits);
    if (!kept) return kept;
  }

  root.anchor = 0;
  YamlNode* model = nullptr;
  if (model_entry) {
    model = &root.value(*model_entry);
    if (model_source == nullptr) *model = YamlNode::mapping();
    model->anchor = 0;
  } else {
    root.append(YamlNode::plain("model"), YamlNode::mapping());
    model = &root.value(root.entry_count() - 1);
  }
  for (std::size_t i = 0; i < owned.size(); ++i) {
    if (owned_entries[i]) {
      model->value(*owned_entries[i]) = std::move(owned[i].second);
    } else {
      model->append(YamlNode::plain(std::string(owned[i].first)), std::move(owned[i].second));
    }
  }
  return {};
}

}  // namespace

fs::path hermes_config_path(const fs::path& base) { return hermes_folder(base) / "config.yaml"; }

std::expected<std::optional<std::string>, InstallError> read_hermes_config(const fs::path& path) {
  return read_config_if_present(path, kHermesConfigReadFailedMessage);
}

std::expected<std::string, InstallError> merge_hermes_config(const std::optional<std::string>& existing,
                                                             const HermesInstallRequest& request,
                                                             std::size_t max_bytes, const YamlLimits& limits) {
  if (auto valid = validate_hermes_request(request); !valid) return std::unexpected(valid.error());

  YamlDocument doc;
  if (existing) {
    auto read = read_yaml_document(*existing, limits);
    if (!read) return std::unexpected(config_error(kHermesConfigUnparsableMessage));
    doc = std::move(*read);
  } else {
    doc.root = YamlNode::mapping();
  }
  // Tags around the root and around `model` are looked through and kept.
  if (!doc.root.is_mapping()) return std::unexpected(config_error(kHermesConfigRootMessage));

  // The keys the merge owns, in the order they are set.
  const std::string api_key = trimmed(request.apiKey);
  std::vector<std::pair<std::string_view, YamlNode>> owned;
  owned.emplace_back("provider", YamlNode::string("custom"));
  owned.emplace_back("default", YamlNode::string(trimmed(request.modelId)));
  owned.emplace_back("base_url", YamlNode::string(without_trailing_slashes(request.baseUrl)));
  if (!api_key.empty()) owned.emplace_back("api_key", YamlNode::string(api_key));

  if (auto merged = set_model_keys(doc.root, std::move(owned), limits); !merged) {
    return std::unexpected(merged.error());
  }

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
