#include "support/yaml_tree.h"

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include <yaml.h>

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

// libyaml's parser and its current event, freed however the reading ends.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (!ok_) return;
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() {
    if (has_event_) yaml_event_delete(&event_);
    if (ok_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event; nothing when the text is not YAML (or memory ran out).
  const yaml_event_t* next() {
    if (has_event_) yaml_event_delete(&event_);
    has_event_ = ok_ && yaml_parser_parse(&parser_, &event_) != 0;
    return has_event_ ? &event_ : nullptr;
  }
  bool out_of_memory() const { return ok_ ? parser_.error == YAML_MEMORY_ERROR : true; }

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool ok_ = false;
  bool has_event_ = false;
};

std::string text_of(const yaml_char_t* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

std::string text_of(const yaml_char_t* text, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(text), length);
}

// Where a block scalar stands, in characters from the start (libyaml's marks).
struct Span {
  std::size_t start;
  std::size_t end;
};

// Builds the tree from the parser's events.  The open collections are held
// as pointers: a collection's own slot in its parent does not move while it
// is open, since only the innermost open collection grows.
class TreeBuilder {
 public:
  TreeBuilder(YamlDocument& doc, const YamlLimits& limits) : doc_(doc), limits_(limits) {}

  std::expected<void, YamlReadError> read(std::string_view text) {
    Parser parser(text);
    while (const yaml_event_t* event = parser.next()) {
      if (auto step = take(*event); !step) return step;
      if (event->type == YAML_STREAM_END_EVENT) return {};
    }
    return std::unexpected(parser.out_of_memory() ? YamlReadError::TooLarge : YamlReadError::Invalid);
  }

  const std::vector<Span>& block_scalars() const { return block_scalars_; }

 private:
  std::expected<void, YamlReadError> take(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        if (documents_++ > 0) return std::unexpected(YamlReadError::MoreThanOneDocument);
        return {};
      case YAML_ALIAS_EVENT: {
        // libyaml leaves aliases to the reader: one must name an anchor
        // defined before it.
        auto it = anchors_.find(text_of(event.data.alias.anchor));
        if (it == anchors_.end()) return std::unexpected(YamlReadError::Invalid);
        return add(YamlNode::alias(it->second), nullptr, false);
      }
      case YAML_SCALAR_EVENT: {
        const auto& scalar = event.data.scalar;
        const bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
        // A node with no content at all (a key without a value, "- " alone).
        if (plain && scalar.tag == nullptr && scalar.length == 0) return add(YamlNode::null(), scalar.anchor, false);
        YamlNode node = YamlNode::plain(text_of(scalar.value, scalar.length));
        node.tag = scalar.tag ? text_of(scalar.tag) : std::string(plain ? YamlNode::kPlain : YamlNode::kNonPlain);
        if (scalar.style == YAML_LITERAL_SCALAR_STYLE || scalar.style == YAML_FOLDED_SCALAR_STYLE) {
          block_scalars_.push_back({event.start_mark.index, event.end_mark.index});
        }
        return add(std::move(node), scalar.anchor, false);
      }
      case YAML_SEQUENCE_START_EVENT: {
        YamlNode node;
        node.kind = YamlNode::Kind::Sequence;
        if (event.data.sequence_start.tag) node.tag = text_of(event.data.sequence_start.tag);
        return add(std::move(node), event.data.sequence_start.anchor, true);
      }
      case YAML_MAPPING_START_EVENT: {
        YamlNode node = YamlNode::mapping();
        if (event.data.mapping_start.tag) node.tag = text_of(event.data.mapping_start.tag);
        return add(std::move(node), event.data.mapping_start.anchor, true);
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: open_.pop_back(); return {};
      default: return {};
    }
  }

  std::expected<void, YamlReadError> add(YamlNode node, const yaml_char_t* anchor, bool collection) {
    if (++nodes_ > limits_.max_nodes) return std::unexpected(YamlReadError::TooLarge);
    if (anchor != nullptr) {
      node.anchor = ++anchor_count_;
      name_anchor(text_of(anchor), node.anchor);
    }
    YamlNode* slot = &doc_.root;
    if (!open_.empty()) {
      open_.back()->items.push_back(std::move(node));
      slot = &open_.back()->items.back();
    } else {
      doc_.root = std::move(node);
    }
    if (collection) {
      if (open_.size() >= limits_.max_depth) return std::unexpected(YamlReadError::TooLarge);
      open_.push_back(slot);
    }
    return {};
  }

  // An alias names the latest node with that anchor.  A name defined again
  // gets a suffix in the tree, so that every anchor written back has a name
  // of its own.
  void name_anchor(const std::string& name, std::size_t anchor) {
    anchors_[name] = anchor;
    std::string unique = name;
    for (std::size_t n = 2; used_names_.contains(unique); ++n) unique = name + "_" + std::to_string(n);
    used_names_.insert(unique);
    doc_.anchor_names[anchor] = std::move(unique);
  }

  YamlDocument& doc_;
  const YamlLimits& limits_;
  std::vector<YamlNode*> open_;
  std::unordered_map<std::string, std::size_t> anchors_;
  std::set<std::string> used_names_;
  std::vector<Span> block_scalars_;
  std::size_t anchor_count_ = 0;
  std::size_t nodes_ = 0;
  int documents_ = 0;
};

// libyaml refuses a tab where a line's indentation could stand, even on a
// line that holds nothing else or only a comment; editors leave both, and
// YAML allows them.  The text with the tabs of such lines made spaces, and
// where each changed line starts (in characters); nothing when no line has
// such a tab.
struct TabLinesMended {
  std::string text;
  std::vector<std::size_t> line_starts;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<TabLinesMended> tab_lines_mended(std::string_view text) {
  TabLinesMended mended;
  std::size_t characters = 0;  // characters before the line, as libyaml counts them
  // libyaml's reader drops a leading byte-order mark before counting.
  std::size_t start = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t blanks = std::min(line.find_first_not_of(" \t"), line.size());
    const bool blank_or_comment = blanks == line.size() || line[blanks] == '#';
    if (blank_or_comment && line.substr(0, blanks).find('\t') != std::string_view::npos) {
      if (mended.line_starts.empty()) mended.text.assign(text);
      std::replace(mended.text.begin() + static_cast<std::ptrdiff_t>(start),
                   mended.text.begin() + static_cast<std::ptrdiff_t>(start + blanks), '\t', ' ');
      mended.line_starts.push_back(characters);
    }
    const std::size_t next = std::min(end + 1, text.size());
    for (std::size_t i = start; i < next; ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
    }
    start = next;
  }
  if (mended.line_starts.empty()) return std::nullopt;
  return mended;
}

std::expected<YamlDocument, YamlReadError> read_events(std::string_view text, const YamlLimits& limits,
                                                       std::vector<Span>* block_scalars = nullptr) {
  YamlDocument doc;
  TreeBuilder builder(doc, limits);
  if (auto read = builder.read(text); !read) return std::unexpected(read.error());
  if (block_scalars) *block_scalars = builder.block_scalars();
  return doc;
}

}  // namespace

std::expected<YamlDocument, YamlReadError> read_yaml_document(std::string_view text, const YamlLimits& limits) {
  if (text.size() > limits.max_bytes) return std::unexpected(YamlReadError::TooLarge);
  // A NUL is no YAML character.
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) {
    return std::unexpected(YamlReadError::Invalid);
  }
  try {
    auto doc = read_events(text, limits);
    if (doc || doc.error() != YamlReadError::Invalid) return doc;
    // Read again with the tab lines mended.  Inside a literal or folded
    // scalar such a line is content, which the mending would change: there
    // the text stays refused.
    std::optional<TabLinesMended> mended = tab_lines_mended(text);
    if (!mended) return doc;
    std::vector<Span> block_scalars;
    auto again = read_events(mended->text, limits, &block_scalars);
    if (!again) return again;
    const std::vector<std::size_t>& lines = mended->line_starts;  // ascending
    for (const Span& span : block_scalars) {
      auto line = std::upper_bound(lines.begin(), lines.end(), span.start);
      if (line != lines.end() && *line < span.end) return std::unexpected(YamlReadError::Invalid);
    }
    return again;
  } catch (const std::bad_alloc&) {
    return std::unexpected(YamlReadError::TooLarge);
  }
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
