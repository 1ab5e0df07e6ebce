#include "support/yaml_tree.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

#include <libfyaml.h>

#include "support/utf8_lossy.h"
#include "support/yaml_json.h"
#include "support/yaml_lookahead.h"

namespace kinst {

YamlNode YamlNode::plain(std::string text) {
  YamlNode node;
  node.kind = Kind::Scalar;
  node.text = std::move(text);
  return node;
}

YamlNode YamlNode::string(std::string text) {
  YamlNode node = plain(std::move(text));
  node.quoted = true;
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

// libfyaml's event parser and its current event, freed however the reading
// ends.  Its messages quote the text around a fault, and a configuration
// file holds the API key: they go to an output that drops them, never to
// standard error.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    diag_cfg.output_fn = [](fy_diag*, void*, const char*, std::size_t) {};
    diag_cfg.colorize = false;
    diag_ = fy_diag_create(&diag_cfg);
    if (diag_ == nullptr) return;
    fy_parse_cfg cfg{};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_JSON_NONE);
    cfg.diag = diag_;
    parser_ = fy_parser_create(&cfg);
    // An empty view may have no data pointer, which libfyaml refuses.
    ok_ = parser_ != nullptr && fy_parser_set_string(parser_, text.empty() ? "" : text.data(), text.size()) == 0;
  }
  ~Parser() {
    if (event_) fy_parser_event_free(parser_, event_);
    if (parser_) fy_parser_destroy(parser_);
    if (diag_) fy_diag_unref(diag_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event; nothing when the text is not YAML (or memory ran out).
  fy_event* next() {
    if (event_) fy_parser_event_free(parser_, event_);
    event_ = ok_ ? fy_parser_parse(parser_) : nullptr;
    return event_;
  }
  // Whether the parser could not even start (memory).
  bool failed_to_start() const { return !ok_; }

 private:
  fy_diag* diag_ = nullptr;
  fy_parser* parser_ = nullptr;
  fy_event* event_ = nullptr;
  bool ok_ = false;
};

// A token's text; nothing when libfyaml could not make it (memory).
std::optional<std::string> text_of(fy_token* token) {
  std::size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  if (text == nullptr) return std::nullopt;
  return std::string(text, length);
}

// Where a block scalar stands, in bytes from the start.
struct Span {
  std::size_t start;
  std::size_t end;
};

// Builds the tree from the parser's events.  The open collections are held
// as pointers: a collection's own slot in its parent does not move while it
// is open, since only the innermost open collection grows.
class TreeBuilder {
 public:
  // `empty_entries`: where a mending wrote "!!null" into an empty sequence
  // entry (ascending); each must give an empty scalar, which becomes the
  // node without content the entry was.
  TreeBuilder(YamlDocument& doc, const YamlLimits& limits, const std::vector<std::size_t>& empty_entries)
      : doc_(doc), limits_(limits), empty_entries_(empty_entries) {}

  std::expected<void, YamlReadError> read(std::string_view text) {
    Parser parser(text);
    while (fy_event* event = parser.next()) {
      if (auto step = take(*event); !step) return step;
      if (event->type == FYET_STREAM_END) {
        // An entry that gave no such scalar stood where the mending changed
        // content (a block scalar's line, say).
        if (empty_entries_found_ != empty_entries_.size()) return std::unexpected(YamlReadError::Invalid);
        return {};
      }
    }
    return std::unexpected(parser.failed_to_start() ? YamlReadError::TooLarge : YamlReadError::Invalid);
  }

  const std::vector<Span>& block_scalars() const { return block_scalars_; }

 private:
  std::expected<void, YamlReadError> take(fy_event& event) {
    switch (event.type) {
      case FYET_DOCUMENT_START:
        if (documents_++ > 0) return std::unexpected(YamlReadError::MoreThanOneDocument);
        return {};
      case FYET_ALIAS: {
        // The event parser leaves aliases to the reader: one must name an
        // anchor defined before it.
        std::optional<std::string> name = text_of(fy_event_get_token(&event));
        if (!name) return std::unexpected(YamlReadError::TooLarge);
        auto it = anchors_.find(*name);
        if (it == anchors_.end()) return std::unexpected(YamlReadError::Invalid);
        return add(YamlNode::alias(it->second), &event, false);
      }
      case FYET_SCALAR: {
        fy_token* value = fy_event_get_token(&event);
        const fy_scalar_style style = fy_token_scalar_style(value);
        std::optional<std::string> text = text_of(value);
        if (!text) return std::unexpected(YamlReadError::TooLarge);
        YamlNode node = YamlNode::plain(std::move(*text));
        if (is_empty_entry(event)) {
          if (style != FYSS_PLAIN || !node.text.empty()) return std::unexpected(YamlReadError::Invalid);
          return add(YamlNode::null(), &event, false);
        }
        auto tag = tag_of(event);
        if (!tag) return std::unexpected(tag.error());
        node.tag = std::move(*tag);
        // A node with no content at all (a key without a value, "- " alone).
        if (style == FYSS_PLAIN && !node.tag && node.text.empty()) return add(YamlNode::null(), &event, false);
        node.quoted = style != FYSS_PLAIN && !node.tag;
        if (style == FYSS_LITERAL || style == FYSS_FOLDED) {
          const fy_mark* start = fy_event_start_mark(&event);
          const fy_mark* end = fy_event_end_mark(&event);
          if (start && end) block_scalars_.push_back({start->input_pos, end->input_pos});
        }
        return add(std::move(node), &event, false);
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        // The mending's tag may not land on a collection.
        if (is_empty_entry(event)) return std::unexpected(YamlReadError::Invalid);
        YamlNode node;
        node.kind = event.type == FYET_MAPPING_START ? YamlNode::Kind::Mapping : YamlNode::Kind::Sequence;
        auto tag = tag_of(event);
        if (!tag) return std::unexpected(tag.error());
        node.tag = std::move(*tag);
        return add(std::move(node), &event, true);
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: open_.pop_back(); return {};
      default: return {};
    }
  }

  // Whether the event's tag is one the mending wrote.
  bool is_empty_entry(fy_event& event) {
    fy_token* tag = fy_event_get_tag_token(&event);
    const fy_mark* mark = tag ? fy_token_start_mark(tag) : nullptr;
    if (mark == nullptr || !std::binary_search(empty_entries_.begin(), empty_entries_.end(), mark->input_pos)) {
      return false;
    }
    ++empty_entries_found_;
    return true;
  }

  // The event's tag as resolved: its handle replaced by its prefix, its
  // %XX escapes decoded, a verbatim tag as it stands between "<" and ">".
  static std::expected<std::optional<std::string>, YamlReadError> tag_of(fy_event& event) {
    fy_token* tag = fy_event_get_tag_token(&event);
    if (tag == nullptr) return std::nullopt;
    std::optional<std::string> text = text_of(tag);
    if (!text) return std::unexpected(YamlReadError::TooLarge);
    return text;
  }

  std::expected<void, YamlReadError> add(YamlNode node, fy_event* event, bool collection) {
    if (++nodes_ > limits_.max_nodes) return std::unexpected(YamlReadError::TooLarge);
    if (fy_token* anchor = event->type == FYET_ALIAS ? nullptr : fy_event_get_anchor_token(event)) {
      std::optional<std::string> name = text_of(anchor);
      if (!name) return std::unexpected(YamlReadError::TooLarge);
      node.anchor = ++anchor_count_;
      name_anchor(*name, node.anchor);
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
  // of its own.  The search for a free suffix goes on from where the last
  // one for the name stopped: a file may define one name a million times.
  void name_anchor(const std::string& name, std::size_t anchor) {
    anchors_[name] = anchor;
    std::string unique = name;
    if (!used_names_.insert(unique).second) {
      std::size_t& n = next_suffix_.try_emplace(name, 2).first->second;
      do {
        unique = name + "_" + std::to_string(n++);
      } while (!used_names_.insert(unique).second);
    }
    // Anchors are numbered in order: each name goes at the end.
    doc_.anchor_names.emplace_hint(doc_.anchor_names.end(), anchor, std::move(unique));
  }

  YamlDocument& doc_;
  const YamlLimits& limits_;
  std::vector<YamlNode*> open_;
  std::unordered_map<std::string, std::size_t> anchors_;
  std::unordered_set<std::string> used_names_;
  std::unordered_map<std::string, std::size_t> next_suffix_;
  std::vector<Span> block_scalars_;
  const std::vector<std::size_t>& empty_entries_;
  std::size_t empty_entries_found_ = 0;
  std::size_t anchor_count_ = 0;
  std::size_t nodes_ = 0;
  int documents_ = 0;
};

// Lines libfyaml refuses although YAML allows them, as editors leave them:
// a tab among the blanks that start a line holding only a comment, where the
// blanks run past the current indentation (" \t#" inside a nested mapping);
// and a sequence entry without content ("-" alone on its line) in a sequence
// that is not indented under its mapping key.  The text with such tabs made
// spaces and "!!null" written after each lone "-" (which libfyaml reads as
// an empty node), with where each changed line starts and where each
// written tag stands, in bytes of the mended text.
struct Mended {
  std::string text;
  std::vector<std::size_t> tab_lines;
  std::vector<std::size_t> empty_entries;
};

constexpr std::string_view kEmptyEntryTag = "!!null";

std::optional<Mended> mended_lines(std::string_view text) {
  Mended mended;
  mended.text.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string line(text.substr(start, end - start));
    const std::size_t line_start = mended.text.size();
    const std::size_t blanks = std::min(line.find_first_not_of(" \t"), line.size());
    const std::size_t rest = std::min(line.find_first_not_of(" \t\r\n", blanks), line.size());
    const bool blank_or_comment = rest == line.size() || line[rest] == '#';
    if (blank_or_comment && line.substr(0, blanks).find('\t') != std::string::npos) {
      std::replace(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(blanks), '\t', ' ');
      mended.tab_lines.push_back(line_start);
    } else if (blanks < line.size() && line[blanks] == '-') {
      // "-", then nothing but blanks and perhaps a comment.
      const std::size_t after = std::min(line.find_first_not_of(" \t\r\n", blanks + 1), line.size());
      const bool lone = (after == line.size() || line[after] == '#') &&
                        (blanks + 1 == line.size() || std::string_view(" \t\r\n").contains(line[blanks + 1]));
      if (lone) {
        line.insert(blanks + 1, " " + std::string(kEmptyEntryTag));
        mended.empty_entries.push_back(line_start + blanks + 2);
      }
    }
    mended.text += line;
    start = end;
  }
  if (mended.tab_lines.empty() && mended.empty_entries.empty()) return std::nullopt;
  return mended;
}

std::expected<YamlDocument, YamlReadError> read_events(std::string_view text, const YamlLimits& limits,
                                                       const std::vector<std::size_t>& empty_entries = {},
                                                       std::vector<Span>* block_scalars = nullptr) {
  YamlDocument doc;
  TreeBuilder builder(doc, limits, empty_entries);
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
  // libfyaml pays for a deep or held look-ahead, and for directives, before
  // its first event, so they are checked on the text first.
  const YamlLookaheadLimits lookahead{.max_depth = limits.max_depth,
                                      .max_held_tokens = limits.max_held_tokens,
                                      .max_directives = limits.max_directives};
  try {
    // A JSON text holds no tokens back from a JSON parser: one written on
    // a single line is read however long its line.
    if (auto json = read_json_document(text, limits)) return std::move(*json);
    if (!yaml_lookahead_within(text, lookahead)) return std::unexpected(YamlReadError::TooLarge);
    auto doc = read_events(text, limits);
    if (doc || doc.error() != YamlReadError::Invalid) return doc;
    // Read again with such lines mended.  Inside a literal or folded
    // scalar such a line is content, which the mending would change: there
    // the text stays refused.
    std::optional<Mended> mended = mended_lines(text);
    if (!mended) return doc;
    // The mending writes tags, which can be possible keys of their own.
    if (!yaml_lookahead_within(mended->text, lookahead)) return std::unexpected(YamlReadError::TooLarge);
    std::vector<Span> block_scalars;
    auto again = read_events(mended->text, limits, mended->empty_entries, &block_scalars);
    if (!again) return again.error() == YamlReadError::Invalid ? doc : again;
    // A block scalar's span starts with the line after its indicator; its
    // end can stand past the indentation of the line after it, which is not
    // the scalar's.
    const std::vector<std::size_t>& lines = mended->tab_lines;  // ascending
    for (const Span& span : block_scalars) {
      const std::size_t last_break = span.end == 0 ? std::string::npos : mended->text.rfind('\n', span.end - 1);
      const std::size_t end = last_break == std::string::npos ? 0 : last_break + 1;
      auto line = std::lower_bound(lines.begin(), lines.end(), span.start);
      if (line != lines.end() && *line < end) return std::unexpected(YamlReadError::Invalid);
    }
    return again;
  } catch (const std::bad_alloc&) {
    return std::unexpected(YamlReadError::TooLarge);
  }
}

bool has_alias(const YamlNode& root) {
  std::vector<const YamlNode*> pending{&root};
  while (!pending.empty()) {
    const YamlNode* node = pending.back();
    pending.pop_back();
    if (node->kind == YamlNode::Kind::Alias) return true;
    for (const YamlNode& item : node->items) pending.push_back(&item);
  }
  return false;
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
      to.quoted = from->quoted;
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
