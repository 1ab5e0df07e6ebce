// A YAML document as a tree that keeps what a rewrite must not lose: the
// order of keys, tags, anchors and aliases (held as references, never
// expanded, so an alias bomb stays as small as its text), and whether a
// scalar was written plain or quoted, which decides whether "1.0" is a
// number or a string.  Read with libfyaml's event parser (a JSON text with a
// JSON parser, yaml_json.h); written by yaml_emit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinst {

// A node's tag: none, or its text.  Any text can be a tag (a verbatim one
// holds what it likes), so nothing stands for "no tag" but the empty holder.
// Nearly every node has none, and a tree of a large file holds a million
// nodes: the text is kept behind a pointer, a fifth of an optional string.
class YamlTag {
 public:
  YamlTag() = default;
  YamlTag(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  YamlTag(const char* text) : YamlTag(std::string(text)) {}
  YamlTag(std::optional<std::string> text) {
    if (text) text_ = std::make_unique<std::string>(std::move(*text));
  }
  YamlTag(const YamlTag& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  YamlTag(YamlTag&&) noexcept = default;
  YamlTag& operator=(const YamlTag& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  YamlTag& operator=(YamlTag&&) noexcept = default;

  explicit operator bool() const { return text_ != nullptr; }
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_.get(); }

  friend bool operator==(const YamlTag& a, const YamlTag& b) {
    return a && b ? *a == *b : bool(a) == bool(b);
  }
  // Whether there is a tag and it is `text`.
  friend bool operator==(const YamlTag& tag, std::string_view text) { return tag && *tag == text; }
  friend bool operator==(const YamlTag& tag, const char* text) { return tag == std::string_view(text); }

 private:
  std::unique_ptr<std::string> text_;
};

// The members stand largest first, so that the node has no padding between.
struct YamlNode {
  // Null is a node without content (a key with no value); "~" and "null"
  // are plain scalars and keep their text.
  enum class Kind : std::uint8_t { Null, Scalar, Sequence, Mapping, Alias };

  // The node's tag as resolved ("tag:yaml.org,2002:str", "!env", "!"), none
  // when it has no tag.
  YamlTag tag;
  // A scalar's text.
  std::string text;
  // A sequence's items; a mapping's entries as key, value, key, value, ...
  std::vector<YamlNode> items;
  // The anchor this node defines (0: none); for an alias, the anchor it
  // names.  The reader numbers anchors from 1 in the order they stand.
  std::size_t anchor = 0;
  Kind kind = Kind::Null;
  // An untagged scalar written quoted or as a block: a string whatever its
  // text.  A tagged scalar's tag decides for itself, so it is never quoted.
  bool quoted = false;

  static YamlNode null() { return {}; }
  static YamlNode plain(std::string text);
  // A scalar that reads back as a string whatever its text.
  static YamlNode string(std::string text);
  static YamlNode mapping();
  static YamlNode alias(std::size_t anchor);

  bool is_mapping() const { return kind == Kind::Mapping; }
  std::size_t entry_count() const { return items.size() / 2; }
  YamlNode& key(std::size_t entry) { return items[2 * entry]; }
  const YamlNode& key(std::size_t entry) const { return items[2 * entry]; }
  YamlNode& value(std::size_t entry) { return items[2 * entry + 1]; }
  const YamlNode& value(std::size_t entry) const { return items[2 * entry + 1]; }
  void append(YamlNode key, YamlNode value);
};

// The names a document's anchors are written with, by anchor number; no two
// numbers share a name.  A name the file defines again gets a suffix
// ("a_2"), so that each anchor written back has a name of its own.  A file
// may define a million anchors, most of them of one name: an anchor holds
// which of the file's names it has and its suffix, not a text of its own.
class YamlAnchorNames {
 public:
  // Adds a name the file gives anchors; its number among the names.
  std::size_t add_name(std::string name);
  const std::string& text(std::size_t name) const { return names_[name]; }
  // Names the next anchor (number size() + 1): name number `name`, then "_"
  // and the suffix unless it is 0.
  void name_next(std::size_t name, std::size_t suffix);
  std::size_t size() const { return anchors_.size(); }
  // An anchor's name; "a" and its number for one without a name here (a
  // tree made by hand).
  std::string name(std::size_t anchor) const;

 private:
  struct Named {
    std::uint32_t name;
    std::uint32_t suffix;
  };
  // A deque: the reader looks names up through views of these texts.
  std::deque<std::string> names_;
  std::vector<Named> anchors_;
};

struct YamlDocument {
  // Null when the text holds no document (empty, or only comments).
  YamlNode root;
  YamlAnchorNames anchor_names;
};

// What a document may cost before it is refused.  libfyaml's event parser
// keeps its nesting on the heap, without a bound of its own; the tree is held
// to a depth that a deep copy or a written line never comes near the stack's
// end with.  The depth, and the tokens libfyaml holds while a possible key
// waits to be settled, and the directives, are checked on the text before
// libfyaml reads it (yaml_lookahead.h): it scans a whole flow collection, or
// a whole line, ahead of its first event, and would pay for them before the
// tree could refuse.  A text that is JSON is read by a JSON parser instead
// (yaml_json.h), which holds nothing ahead: for it the depth and the nodes
// count.
struct YamlLimits {
  std::size_t max_bytes = 4u << 20;
  std::size_t max_depth = 100;
  std::size_t max_nodes = 1u << 20;
  // Some 14 MB of libfyaml's tokens.
  std::size_t max_held_tokens = 1u << 16;
  // A configuration has a handful at most; at this bound libfyaml looks a
  // tag's handle up among a few dozen.
  std::size_t max_directives = 64;
};

enum class YamlReadError {
  Invalid,               // not YAML, not UTF-8, or a NUL byte
  MoreThanOneDocument,
  TooLarge,              // past one of the limits
};

std::expected<YamlDocument, YamlReadError> read_yaml_document(std::string_view text, const YamlLimits& limits = {});

// Whether any node of the tree is an alias.
bool has_alias(const YamlNode& root);

// The anchored nodes of trees, by anchor number (where several nodes hold
// one anchor, as copies do, one of them).  Holds pointers into the trees,
// which must outlive it; a node changed since is not to be looked up.
class YamlAnchors {
 public:
  explicit YamlAnchors(const YamlNode& root);
  explicit YamlAnchors(std::span<const YamlNode* const> roots);
  const YamlNode* find(std::size_t anchor) const;
  // What the node stands for: an alias's anchored node, else the node itself.
  const YamlNode& resolve(const YamlNode& node) const;

 private:
  void index(std::span<const YamlNode* const> roots);

  // Sorted by anchor: a pair a node, where a hash map took five times that.
  std::vector<std::pair<std::size_t, const YamlNode*>> nodes_;
};

// Why a tree cannot be written back.
enum class YamlWriteError {
  TooDeep,       // nested past the depth limit
  Unwritable,    // a text (not UTF-8) that YAML cannot hold
  TooLarge,      // the text would pass the bound it was given
  UnknownAlias,  // an alias whose anchor stands nowhere before it
  TooManyNodes,  // more nodes than a reading accepts
};

// An edit about to be made to a tree, as keep_aliases_through needs to know
// it.  The edit keeps the order of what it leaves.
struct YamlEdit {
  // Nodes that keep their place but lose their anchors; their content
  // changes only through items `replaced` names and items appended after
  // their own.
  std::vector<const YamlNode*> unanchored;
  // Nodes the edit puts others in place of.
  std::vector<YamlNode*> replaced;
  // An alias that the edit makes a copy of `expanded_from` (what it names)
  // without that node's anchor, whose items at `expanded_replaced` the edit
  // puts others in place of, and to which it appends `expanded_appended`
  // items.
  const YamlNode* expanded = nullptr;
  const YamlNode* expanded_from = nullptr;
  std::vector<std::size_t> expanded_replaced;
  std::size_t expanded_appended = 0;
  // How many nodes the edit puts in (in place of `replaced`, at
  // `expanded_replaced`, appended).
  std::size_t added_nodes = 0;
};

// Makes a tree ready for an edit, so that once the edit is made every alias
// reads what it read before.  `original` indexes nodes of the tree itself:
// those of every anchor the edit clears or removes, with whatever lies
// inside them (it may index the whole tree; an anchor the edit keeps stands
// before every alias of it, so the walk meets the anchor first).  The alias
// met first of an anchor the edit removes or clears becomes a copy of its
// node; later aliases stay aliases of that copy.  A node `replaced` names is
// moved there instead, with an alias of it left in its place for the edit to
// replace.  The alias the edit expands becomes a copy of what it names,
// without the items the edit replaces (left empty for the edit to fill), and
// with the alias's anchor, for the edit to clear.  Copies follow the same
// rules: a node whose anchor already stands earlier becomes an alias of it,
// so no node is copied twice and the tree grows at most by the size of the
// nodes copied.
//
// The tree changes only once the whole result is known to be writable and
// readable again: a chain of copies can nest deeper than the original did
// (past `limits.max_depth`: TooDeep); an alias that `original` cannot give
// and that no node before it defines fails with UnknownAlias; copies that
// would make the tree, the edit's own nodes counted, more nodes than a
// reading accepts (`limits.max_nodes`) fail with TooManyNodes.  On failure
// the tree is as it was.
std::expected<void, YamlWriteError> keep_aliases_through(YamlNode& root, const YamlEdit& edit,
                                                         const YamlAnchors& original,
                                                         const YamlLimits& limits = {});

}  // namespace kinst
