// The look-ahead scanner: libfyaml's (0.7.12) tokenizer followed token by
// token in what decides how long tokens are held (possible keys, flow
// levels, indentation, where each scalar ends) and where it takes a
// directive, without making any token.
// One pass, no recursion; memory grows only with the indentation levels.
#include "support/yaml_lookahead.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "support/utf8_lossy.h"

namespace kinst {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters libfyaml takes into a tag.
bool is_uri_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-' ||
         std::string_view(";/?:@&=+$,.!~*'()[]%").find(c) != std::string_view::npos;
}

// Ends an anchor's or alias's name, besides blanks and flow indicators.
bool ends_anchor_name(char32_t c) {
  const bool control = c <= 0x1F || (c >= 0x80 && c <= 0x9F);
  const bool space = c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
  return control || space;
}

std::size_t utf8_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) return 2;
  if ((byte & 0xF0) == 0xE0) return 3;
  return 4;
}

// A node that may still be an implicit key.  libfyaml keeps them newest
// last; every token scanned while one is kept is held.
struct PossibleKey {
  std::size_t line;
  long column;
  std::size_t flow_level;
  // A flow collection not inside an explicit key: dropped once the scanner
  // is past its line, even inside a flow collection.
  bool collection;
};

class Scanner {
 public:
  Scanner(std::string_view text, const YamlLookaheadLimits& limits) : text_(text), limits_(limits) {}

  YamlLookahead run() {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte-order mark
    while (verdict_ == YamlLookahead::Within && fetch()) {
      // libfyaml hands out what it holds once no possible key is left.
      if (keys_.empty()) {
        held_from_ = tokens_;
      } else if (tokens_ - held_from_ > limits_.max_held_tokens) {
        stop(YamlLookahead::PastLimits);
      }
    }
    return verdict_;
  }

 private:
  // The first verdict other than Within stands; the scan ends there.
  void stop(YamlLookahead verdict) {
    if (verdict_ == YamlLookahead::Within) verdict_ = verdict;
  }

  bool at_end(std::size_t ahead = 0) const { return pos_ + ahead >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return at_end(ahead) ? '\0' : text_[pos_ + ahead]; }

  // Whether a line break starts `ahead` bytes on.  Under "%YAML 1.1"
  // libfyaml breaks lines at NEL, LS and PS too.
  bool is_break_at(std::size_t ahead = 0) const {
    const char c = peek(ahead);
    if (c == '\n' || c == '\r') return true;
    return static_cast<unsigned char>(c) >= 0x80 && yaml_1_1_ && wide_break_length(ahead) != 0;
  }
  // The bytes of a NEL, LS or PS `ahead` bytes on, 0 when there is none.
  // Out of line: the scan's every step asks, and this seldom matters.
  [[gnu::noinline]] std::size_t wide_break_length(std::size_t ahead) const {
    if (peek(ahead) == '\xC2') return peek(ahead + 1) == '\x85' ? 2 : 0;
    const bool ls_or_ps = peek(ahead) == '\xE2' && peek(ahead + 1) == '\x80' &&
                          (peek(ahead + 2) == '\xA8' || peek(ahead + 2) == '\xA9');
    return ls_or_ps ? 3 : 0;
  }

  // A blank, a line break or the end, `ahead` bytes on.
  bool blankz(std::size_t ahead = 0) const { return at_end(ahead) || is_blank(peek(ahead)) || is_break_at(ahead); }

  // One character on; "\r\n" is one line break.  Columns count characters.
  void advance() {
    const char c = text_[pos_];
    std::size_t line_break = 0;
    if (c == '\n' || c == '\r') {
      line_break = c == '\r' && peek(1) == '\n' ? 2 : 1;
    } else if (static_cast<unsigned char>(c) < 0x80) {  // the common case first
      ++pos_;
      ++column_;
      return;
    } else if (yaml_1_1_) {
      line_break = wide_break_length(0);
      // YAML 1.1 keeps a LS or PS in a scalar where it folds other breaks;
      // libfyaml's formatter folds one before a closing quote into a space,
      // and its scanner counts other lengths than the formatter writes.
      if (line_break == 3) stop(YamlLookahead::Invalid);
    }
    if (line_break > 0) {
      pos_ += line_break;
      ++line_;
      column_ = 0;
    } else {
      pos_ = std::min(pos_ + utf8_length(c), text_.size());
      ++column_;
    }
  }

  void skip_to_line_end() {
    while (!at_end() && !is_break_at()) advance();
  }

  bool at_document_marker() const {
    const std::string_view three = text_.substr(pos_, 3);
    return column_ == 0 && (three == "---" || three == "...") && blankz(3);
  }

  // A token made; markers of documents and directives are not content.
  void token(bool content = true) {
    ++tokens_;
    if (content) {
      document_start_ = false;
    } else {
      ++markers_;
    }
  }
  std::size_t content_tokens() const { return tokens_ - markers_; }

  // ------------------------------------------------------------ depth

  void check_depth() {
    if (indents_.size() + flow_level_ > limits_.max_depth) stop(YamlLookahead::PastLimits);
  }

  // A block collection starts at `column`: a mapping, a sequence, or (for a
  // block scalar) no collection.
  void push_indent(long column, std::size_t line, bool mapping, bool collection = true) {
    indents_.push_back({indent_, indent_line_, in_mapping_});
    indent_ = column;
    indent_line_ = line;
    in_mapping_ = mapping;
    if (collection) {
      token();
      check_depth();
    }
  }

  void pop_indent() {
    indent_ = indents_.back().indent;
    indent_line_ = indents_.back().line;
    in_mapping_ = indents_.back().mapping;
    indents_.pop_back();
  }

  // Block collections deeper than `column` end (block context only).
  void unroll(long column) {
    if (flow_level_ > 0) return;
    while (indent_ > column) {
      token();
      pop_indent();
      indent_line_ = line_;
    }
  }

  // ------------------------------------------------------------ possible keys

  PossibleKey key_here(bool collection = false) const {
    return {line_, column_, flow_level_, collection && complex_column_ < 0};
  }

  // Drops the newest keys that can no longer be keys: in block context once
  // the scanner is past their line; in flow context once their collection
  // has ended, and a flow collection once the scanner is past its line.  A
  // key that had to be one (at the block's own indentation) is libfyaml's
  // error, where it stops; this scanner goes on.
  void drop_stale_keys() {
    while (!keys_.empty()) {
      const PossibleKey& key = keys_.back();
      const bool stale = flow_level_ == 0 ? line_ > key.line
                                          : flow_level_ < key.flow_level || (key.collection && line_ > key.line);
      if (!stale) return;
      keys_.pop_back();
    }
  }

  void save_key(const PossibleKey& key) {
    drop_stale_keys();
    if (!key_allowed_) return;
    if (keys_.empty() || keys_.back().flow_level < flow_level_) {
      keys_.push_back(key);
    } else {
      keys_.back() = key;
    }
  }

  // The keys of this flow level and deeper are settled as no keys.
  void remove_keys() {
    while (!keys_.empty() && keys_.back().flow_level >= flow_level_) keys_.pop_back();
  }

  // The token of a node that may be a key; another key may follow it only
  // where it ended a line.
  void node_token(const PossibleKey& key, bool key_allowed_after) {
    token();
    save_key(key);
    key_allowed_ = key_allowed_after;
  }

  void remove_all_keys() {
    keys_.clear();
    key_allowed_ = true;
  }

  // ------------------------------------------------------------ tokens

  // Blanks, comments and line breaks before a token.
  void skip_to_token() {
    while (true) {
      while (is_blank(peek())) advance();
      if (peek() == '#') skip_to_line_end();
      if (at_end() || !is_break_at()) return;
      advance();
      if (flow_level_ == 0) key_allowed_ = true;
    }
  }

  // One token, as libfyaml's fy_fetch_tokens takes it; false at the end.
  bool fetch() {
    skip_to_token();
    unroll(column_);
    if (at_end()) {
      remove_all_keys();
      unroll(-1);
      // Directives without their "---".
      if (directives_waiting_) stop(YamlLookahead::Invalid);
      return false;
    }
    const char c = peek();
    if (column_ == 0 && c == '%') {
      directive();
      return true;
    }
    if (at_document_marker()) {
      document_marker();
      return true;
    }
    if (c == '[' || c == '{') {
      flow_start();
    } else if (c == ']' || c == '}') {
      flow_end();
    } else if (c == ',') {
      flow_entry();
    } else if (c == '-' && blankz(1)) {
      block_entry();
    } else if (c == '?' && blankz(1)) {
      explicit_key();
    } else if (c == ':' && is_value()) {
      value();
    } else if (c == '*' || c == '&') {
      anchor_or_alias();
    } else if (c == '!') {
      tag();
    } else if (flow_level_ == 0 && (c == '|' || c == '>')) {
      block_scalar();
    } else if (c == '\'' || c == '"') {
      quoted_scalar();
    } else {
      plain_scalar();
    }
    return true;
  }

  // libfyaml takes a "%" at the start of a line for a directive wherever it
  // stands, even inside a flow collection, and drops one it does not know
  // with the rest of its line, which is lost from the content.  YAML has
  // directives only in a document's prologue: at the start of the text or
  // after "...", before the "---" that starts the document.
  void directive() {
    if (!prologue_ || content_tokens() != prologue_content_) {
      stop(YamlLookahead::Invalid);
      return;
    }
    if (++directives_ > limits_.max_directives) stop(YamlLookahead::PastLimits);
    directives_waiting_ = true;
    advance();
    const std::size_t name = pos_;
    while (!blankz()) advance();
    if (text_.substr(name, pos_ - name) == "YAML") version_directive();
    skip_to_line_end();
    token(false);
  }

  // libfyaml reads the rest of the text by the version's rules from here on.
  void version_directive() {
    while (is_blank(peek())) advance();
    const std::size_t major = number();
    if (peek() != '.') return;
    advance();
    yaml_1_1_ = major == 1 && number() <= 1;
  }

  // Decimal digits; any number too large to matter reads as a large one.
  std::size_t number() {
    std::size_t value = 0;
    while (is_digit(peek())) {
      value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(peek() - '0'), 1000);
      advance();
    }
    return value;
  }

  void document_marker() {
    // "---" ends the prologue; after "..." another one may start.  Content
    // after directives and before "---" is no YAML either (libfyaml takes it
    // for a document of its own).
    const bool start = peek() == '-';
    if (directives_waiting_ && (!start || content_tokens() != prologue_content_)) stop(YamlLookahead::Invalid);
    remove_all_keys();
    unroll(-1);
    directives_waiting_ = false;
    prologue_ = !start;
    prologue_content_ = content_tokens();
    key_allowed_ = false;
    for (int i = 0; i < 3; ++i) advance();
    token(false);
    indent_line_ = line_;
    document_start_ = true;
  }

  void flow_start() {
    indent_line_ = line_;
    const PossibleKey key = key_here(true);
    advance();
    token();
    save_key(key);
    ++flow_level_;
    check_depth();
    complex_columns_.push_back(complex_column_);
    complex_column_ = -1;
    key_allowed_ = true;
  }

  void flow_end() {
    indent_line_ = line_;
    remove_keys();
    advance();
    token();
    // An extra closing bracket is libfyaml's error; the level stays.
    if (flow_level_ > 0) {
      --flow_level_;
      complex_column_ = complex_columns_.back();
      complex_columns_.pop_back();
    }
    key_allowed_ = false;
    // A ':' later on the line: libfyaml drops stale keys here already.
    std::size_t ahead = 0;
    while (is_blank(peek(ahead))) ++ahead;
    if (peek(ahead) == ':') drop_stale_keys();
  }

  void flow_entry() {
    indent_line_ = line_;
    if (complex_column_ >= 0) {
      token();  // "? a," reads as "? a: ,"
      complex_column_ = -1;
    }
    remove_keys();
    key_allowed_ = true;
    advance();
    token();
  }

  // "- " or "? ": in block context a sequence or a mapping starts here
  // unless one is open at this column; no key before it is one.
  void block_indicator(bool mapping) {
    indent_line_ = line_;
    if (flow_level_ == 0 && indent_ < column_) push_indent(column_, line_, mapping);
    remove_keys();
  }

  void block_entry() {
    block_indicator(false);
    key_allowed_ = true;
    advance();
    token();
  }

  void explicit_key() {
    block_indicator(true);
    complex_column_ = column_;
    advance();
    token();
    key_allowed_ = flow_level_ == 0;
  }

  // Whether the ':' here is a value indicator, not the start of a plain
  // scalar (":x" in block context).
  bool is_value() {
    const bool double_colon = colon_follows_colon_ && flow_level_ > 0;
    colon_follows_colon_ = false;
    return ((flow_level_ > 0 && !key_allowed_) || blankz(1)) && !double_colon;
  }

  void value() {
    indent_line_ = line_;
    if (flow_level_ > 0) {
      // "x::x", "x: :x": the next ':' after blanks and breaks is a value too.
      std::size_t ahead = 1;
      while (is_blank(peek(ahead)) || is_break_at(ahead)) {
        ahead += yaml_1_1_ ? std::max<std::size_t>(wide_break_length(ahead), 1) : 1;
      }
      colon_follows_colon_ = peek(ahead) == ':';
    }
    drop_stale_keys();
    std::optional<PossibleKey> key;
    if (!keys_.empty() && keys_.back().flow_level == flow_level_) {
      key = keys_.back();
      keys_.pop_back();
    }
    const bool complex = complex_column_ >= 0;
    const bool complex_ends = complex && (flow_level_ > 0 || column_ <= complex_column_);
    const long key_column = key ? key->column : column_;
    const bool new_mapping = flow_level_ == 0 && key_column > indent_;
    if (new_mapping) push_indent(key_column, key ? key->line : line_, true);
    // The key token libfyaml puts before the key it now knows.
    if (new_mapping || (complex ? !complex_ends : flow_level_ > 0 || in_mapping_)) token();
    key_allowed_ = !key && flow_level_ == 0;
    advance();
    token();
    if (complex_ends) complex_column_ = -1;
  }

  void anchor_or_alias() {
    const PossibleKey key = key_here();
    advance();
    while (!at_end()) {
      const char c = peek();
      if (is_blank(c) || is_break_at() || is_flow_indicator(c)) break;
      const char32_t code_point = decode_utf8_front(text_.substr(pos_)).code_point;
      if (ends_anchor_name(code_point)) break;
      advance();
    }
    node_token(key, false);
  }

  void tag() {
    const PossibleKey key = key_here();
    const bool verbatim = peek(1) == '<';
    advance();
    if (verbatim) advance();
    // A ',', '}' or ']' before a blank ends the tag ("[!t]").
    while (!at_end() && is_uri_char(peek()) && !(std::string_view(",}]").contains(peek()) && blankz(1))) advance();
    if (verbatim && peek() == '>') advance();
    node_token(key, false);
  }

  // libfyaml's fy_scan_block_scalar_indent: skips the indentation of the
  // lines ahead that hold only blanks; with `indent` 0, finds the content's
  // indentation from them and the first line with content.
  long block_indentation(long indent) {
    long widest = 0;
    while (true) {
      while (column_ <= indent_ && is_blank(peek())) advance();
      while (peek() == ' ' && (indent == 0 || column_ < indent)) advance();
      widest = std::max(widest, column_);
      if (at_end() || !is_break_at()) break;
      advance();
    }
    if (indent == 0) indent = std::max({widest, indent_, document_start_ ? 0L : 1L});
    return indent;
  }

  void block_scalar() {
    const std::size_t indicator_line = line_;
    const long indicator_column = column_;
    remove_keys();
    key_allowed_ = true;
    advance();
    long increment = 0;
    for (int i = 0; i < 2; ++i) {
      if (is_digit(peek())) increment = peek() - '0';
      if (is_digit(peek()) || peek() == '+' || peek() == '-') advance();
    }
    skip_to_line_end();  // blanks and a comment
    // An indicator on a line of its own sets the indentation from there.
    const bool generated = increment == 0 && indicator_line != indent_line_;
    if (generated) push_indent(indicator_column, indicator_line, false, false);
    if (!at_end()) advance();
    const long current = std::max(indent_, 0L);
    long indent = block_indentation(increment > 0 ? current + increment : 0);
    // libfyaml reads a scalar whose content is spaces only ("|2" over lines
    // of more than 2 spaces) as empty.
    bool spaces = false;
    bool more_than_spaces = false;
    while (!at_end() && column_ >= indent) {
      while (!at_end() && !is_break_at() && !at_document_marker()) {
        (peek() == ' ' ? spaces : more_than_spaces) = true;
        advance();
      }
      if (at_end() || at_document_marker()) break;
      advance();
      // A content indentation of 0 (right after "---") is found anew on
      // each line, as libfyaml does: a line indented deeper sets it.
      indent = block_indentation(indent);
    }
    if (spaces && !more_than_spaces) stop(YamlLookahead::Invalid);
    if (generated) {
      pop_indent();
      indent_line_ = line_;
    }
    token();
  }

  void quoted_scalar() {
    const PossibleKey key = key_here();
    const char quote = peek();
    advance();
    while (!at_end()) {
      const char c = peek();
      if (quote == '"' && c == '\\') {
        advance();
        if (!at_end()) advance();
      } else if (c == quote) {
        advance();
        if (quote == '"' || peek() != '\'') break;
        advance();  // '' stands for one quote
      } else {
        advance();
      }
    }
    node_token(key, false);
  }

  // libfyaml's fy_reader_fetch_plain_scalar_handle: up to ": ", " #", a
  // flow indicator in flow context, a document marker, a "%" at the start
  // of a line under "%YAML 1.1", or (in block context) a line indented no
  // deeper than the block.
  void plain_scalar() {
    const PossibleKey key = key_here();
    const std::size_t start = pos_;
    bool line_break = false;
    while (true) {
      if (at_document_marker() || peek() == '#' || (yaml_1_1_ && column_ == 0 && peek() == '%')) break;
      while (!blankz()) {
        const char c = peek();
        if (c == ':' && (blankz(1) || (flow_level_ > 0 && is_flow_indicator(peek(1))))) break;
        if (flow_level_ > 0 && is_flow_indicator(c)) break;
        advance();
      }
      if (!is_blank(peek()) && !is_break_at()) break;
      do {
        line_break = line_break || is_break_at();
        advance();
      } while (is_blank(peek()) || is_break_at());
      if (flow_level_ == 0 && indent_ >= 0 && column_ < indent_ + 1) break;
    }
    // Nothing a plain scalar may hold (":]" in flow context): libfyaml's
    // error; one character on, so that the scan ends.
    if (pos_ == start) advance();
    node_token(key, line_break);
  }

  struct Indent {
    long indent;
    std::size_t line;
    bool mapping;
  };

  std::string_view text_;
  const YamlLookaheadLimits& limits_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
  long column_ = 0;
  std::size_t flow_level_ = 0;
  long indent_ = -1;
  // The line where the indentation last changed; a block scalar's indicator
  // on another line opens an indentation of its own.
  std::size_t indent_line_ = static_cast<std::size_t>(-1);
  std::vector<Indent> indents_;
  bool in_mapping_ = false;
  bool key_allowed_ = true;
  std::vector<PossibleKey> keys_;
  // The column of an open explicit key ("? "), -1 when none; saved for each
  // open flow collection.
  long complex_column_ = -1;
  std::vector<long> complex_columns_;
  bool colon_follows_colon_ = false;
  // Right after a document marker a block scalar may have no indentation.
  bool document_start_ = false;
  std::size_t tokens_ = 0;
  std::size_t held_from_ = 0;
  std::size_t directives_ = 0;
  // Tokens of markers and directives, which are no content.
  std::size_t markers_ = 0;
  // Whether a directive may stand here: at the start or after "...", and
  // before any content (counted in content tokens from there); and whether
  // directives stand that wait for their "---".
  bool prologue_ = true;
  std::size_t prologue_content_ = 0;
  bool directives_waiting_ = false;
  // After "%YAML 1.1": NEL, LS and PS break lines.
  bool yaml_1_1_ = false;
  YamlLookahead verdict_ = YamlLookahead::Within;
};

}  // namespace

YamlLookahead yaml_lookahead(std::string_view text, const YamlLookaheadLimits& limits) {
  return Scanner(text, limits).run();
}

}  // namespace kinst
