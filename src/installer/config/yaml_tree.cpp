#include "installer/config/yaml_tree.h"

#include <new>
#include <set>
#include <span>
#include <spanstream>
#include <unordered_set>
#include <utility>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include "support/utf8_lossy.h"

namespace kinst {

YamlNode YamlNode::plain(std::string text) {
  YamlNode node;
  node.kind = Kind::Scalar;
  node.text = std::move(text);
  return node;
}

YamlNode YamlNode::string(std::string text) {
  YamlNode node = plain(std::move(text));
  node.tag = kNonPlain;
  return node;
}

YamlNode YamlNode::mapping() {
  YamlNode node;
  node.kind = Kind::Mapping;
  return node;
}

YamlNode YamlNode::alias(std::size_t anchor) {
  YamlNode node;
  node.kind = Kind::Alias;
  node.anchor = anchor;
  return node;
}

void YamlNode::append(YamlNode k, YamlNode v) {
  items.push_back(std::move(k));
  items.push_back(std::move(v));
}

namespace {

// Thrown out of the parser's callbacks to stop it at once.
struct Refused {
  YamlReadError error;
};

// yaml-cpp turns the escapes \N and \_ into the bare bytes 0x85 and 0xA0
// rather than the UTF-8 of U+0085 and U+00A0.  The text it reads is valid
// UTF-8 and its other escapes are too, so a byte that belongs to no
// sequence can only be one of these two.
std::string repaired_escapes(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  while (!value.empty()) {
    const Utf8Front front = decode_utf8_front(value);
    if (front.valid) {
      out.append(value.substr(0, front.length));
      value.remove_prefix(front.length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(value.front());
    if (byte != 0x85 && byte != 0xA0) throw Refused{YamlReadError::Invalid};
    out += '\xC2';
    out += static_cast<char>(byte);
    value.remove_prefix(1);
  }
  return out;
}

// Builds the tree from the parser's events.  The open collections are held
// as pointers: a collection's own slot in its parent does not move while it
// is open, since only the innermost open collection grows.
class TreeBuilder final : public YAML::EventHandler {
 public:
  TreeBuilder(YamlDocument& doc, const YamlLimits& limits) : doc_(doc), limits_(limits) {}

  void OnDocumentStart(const YAML::Mark&) override {
    if (documents_++ > 0) throw Refused{YamlReadError::MoreThanOneDocument};
  }
  void OnDocumentEnd() override {}

  void OnAnchor(const YAML::Mark&, const std::string& name) override { pending_name_ = name; }

  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { add(YamlNode::null(), anchor, false); }

  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override { add(YamlNode::alias(anchor), 0, false); }

  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
    YamlNode node = YamlNode::plain(is_valid_utf8(value) ? value : repaired_escapes(value));
    node.tag = tag;
    add(std::move(node), anchor, false);
  }

  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    YamlNode node;
    node.kind = YamlNode::Kind::Sequence;
    node.tag = tag;
    add(std::move(node), anchor, true);
  }
  void OnSequenceEnd() override { open_.pop_back(); }

  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    YamlNode node = YamlNode::mapping();
    node.tag = tag;
    add(std::move(node), anchor, true);
  }
  void OnMapEnd() override { open_.pop_back(); }

 private:
  void add(YamlNode node, YAML::anchor_t anchor, bool collection) {
    if (++nodes_ > limits_.max_nodes) throw Refused{YamlReadError::TooLarge};
    if (anchor != 0) {
      node.anchor = anchor;
      name_anchor(anchor);
    }
    YamlNode* slot = &doc_.root;
    if (!open_.empty()) {
      open_.back()->items.push_back(std::move(node));
      slot = &open_.back()->items.back();
    } else {
      doc_.root = std::move(node);
    }
    if (collection) {
      if (open_.size() >= limits_.max_depth) throw Refused{YamlReadError::TooLarge};
      open_.push_back(slot);
    }
  }

  // A name defined again names a new anchor; it gets a suffix so that every
  // anchor written back has a name of its own.
  void name_anchor(YAML::anchor_t anchor) {
    std::string name = std::move(pending_name_);
    pending_name_.clear();
    if (name.empty()) name = "a";
    std::string unique = name;
    for (std::size_t n = 2; used_names_.contains(unique); ++n) unique = name + "_" + std::to_string(n);
    used_names_.insert(unique);
    doc_.anchor_names[anchor] = std::move(unique);
  }

  YamlDocument& doc_;
  const YamlLimits& limits_;
  std::vector<YamlNode*> open_;
  std::string pending_name_;
  std::set<std::string> used_names_;
  std::size_t nodes_ = 0;
  int documents_ = 0;
};

}  // namespace

std::expected<YamlDocument, YamlReadError> read_yaml_document(std::string_view text, const YamlLimits& limits) {
  if (text.size() > limits.max_bytes) return std::unexpected(YamlReadError::TooLarge);
  // A NUL is no YAML character, and at the front it makes yaml-cpp guess a
  // UTF-16 or UTF-32 text.
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) {
    return std::unexpected(YamlReadError::Invalid);
  }
  YamlDocument doc;
  try {
    std::ispanstream in(std::span<const char>(text.data(), text.size()));
    YAML::Parser parser(in);
    TreeBuilder builder(doc, limits);
    // The second call sees any further document and is stopped at its start.
    while (parser.HandleNextDocument(builder)) {
    }
  } catch (const Refused& refused) {
    return std::unexpected(refused.error);
  } catch (const std::bad_alloc&) {
    return std::unexpected(YamlReadError::TooLarge);
  } catch (...) {
    // yaml-cpp's ParserException (its own depth limit included).
    return std::unexpected(YamlReadError::Invalid);
  }
  return doc;
}

YamlAnchors::YamlAnchors(const YamlNode& root) {
  std::vector<const YamlNode*> pending{&root};
  while (!pending.empty()) {
    const YamlNode* node = pending.back();
    pending.pop_back();
    if (node->kind == YamlNode::Kind::Alias) continue;
    if (node->anchor != 0) nodes_.emplace(node->anchor, node);
    for (const YamlNode& item : node->items) pending.push_back(&item);
  }
}

const YamlNode* YamlAnchors::find(std::size_t anchor) const {
  auto it = nodes_.find(anchor);
  return it == nodes_.end() ? nullptr : it->second;
}

const YamlNode& YamlAnchors::resolve(const YamlNode& node) const {
  if (node.kind != YamlNode::Kind::Alias) return node;
  const YamlNode* target = find(node.anchor);
  return target ? *target : node;
}

namespace {

class AliasRestorer {
 public:
  AliasRestorer(const YamlAnchors& original, std::size_t max_depth) : original_(original), max_depth_(max_depth) {}

  // Walks the edited tree in document order; `depth` counts the collections
  // around the node.
  bool walk(YamlNode& node, std::size_t depth) {
    if (node.kind == YamlNode::Kind::Alias) {
      if (defined_.contains(node.anchor)) return true;
      const YamlNode* target = original_.find(node.anchor);
      return target == nullptr || copy(*target, node, depth);
    }
    if (node.anchor != 0 && !defined_.insert(node.anchor).second) {
      node = YamlNode::alias(node.anchor);
      return true;
    }
    for (YamlNode& item : node.items) {
      if (!walk(item, depth + 1)) return false;
    }
    return true;
  }

 private:
  // Copies an original node into `out` by the same rules, in one pass so
  // that nothing is copied and then dropped.  Without recursion: a chain of
  // aliases can nest as deep as there are anchors before `max_depth` stops it.
  bool copy(const YamlNode& source, YamlNode& out, std::size_t depth) {
    struct Step {
      const YamlNode* source;
      YamlNode* out;
      std::size_t depth;
    };
    std::vector<Step> steps{{&source, &out, depth}};
    while (!steps.empty()) {
      Step step = steps.back();
      steps.pop_back();
      const YamlNode* from = step.source;
      if (from->kind == YamlNode::Kind::Alias && !defined_.contains(from->anchor)) {
        if (const YamlNode* target = original_.find(from->anchor)) from = target;
      }
      if (from->kind == YamlNode::Kind::Alias) {
        *step.out = YamlNode::alias(from->anchor);
        continue;
      }
      if (from->anchor != 0 && !defined_.insert(from->anchor).second) {
        *step.out = YamlNode::alias(from->anchor);
        continue;
      }
      if (!from->items.empty() && step.depth >= max_depth_) return false;
      YamlNode& to = *step.out;
      to.kind = from->kind;
      to.tag = from->tag;
      to.anchor = from->anchor;
      to.text = from->text;
      // Sized once, so the slots the later steps fill do not move.
      to.items.assign(from->items.size(), YamlNode{});
      for (std::size_t i = from->items.size(); i-- > 0;) {
        steps.push_back({&from->items[i], &to.items[i], step.depth + 1});
      }
    }
    return true;
  }

  const YamlAnchors& original_;
  std::size_t max_depth_;
  std::unordered_set<std::size_t> defined_;
};

}  // namespace

std::expected<void, YamlWriteError> restore_aliases(YamlNode& edited, const YamlAnchors& original,
                                                    std::size_t max_depth) {
  if (!AliasRestorer(original, max_depth).walk(edited, 0)) return std::unexpected(YamlWriteError::TooDeep);
  return {};
}

}  // namespace kinst
