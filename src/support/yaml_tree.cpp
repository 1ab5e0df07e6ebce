#include "support/yaml_tree.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include <libfyaml.h>

#include "support/utf8_lossy.h"
#include "support/yaml_json.h"
#include "support/yaml_lookahead.h"
#include "support/yaml_open_collections.h"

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

std::size_t YamlAnchorNames::add_name(std::string name) {
  names_.push_back(std::move(name));
  return names_.size() - 1;
}

void YamlAnchorNames::name_next(std::size_t name, std::size_t suffix) {
  // The reader's node bound keeps both numbers far below 32 bits.
  anchors_.push_back({static_cast<std::uint32_t>(name), static_cast<std::uint32_t>(suffix)});
}

std::string YamlAnchorNames::name(std::size_t anchor) const {
  if (anchor == 0 || anchor > anchors_.size()) return "a" + std::to_string(anchor);
  const Named& named = anchors_[anchor - 1];
  const std::string& text = names_[named.name];
  return named.suffix == 0 ? text : text + "_" + std::to_string(named.suffix);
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

// The texts of tokens as libfyaml's formatter writes them.  fy_token_get_text
// makes room for the length that libfyaml's scanner counted while it scanned
// the token, and hands out that many bytes whatever the formatter wrote into
// them.  The two disagree over some line breaks (a scalar folded at a LS, PS
// or NEL under "%YAML 1.1", a double-quoted line that ends in an escaped
// blank, a block scalar at indentation 0 with indented lines), and the text
// handed out then ends in bytes that nothing wrote (NULs, pieces of earlier
// texts of the process) or misses its end.  Here a text is what the
// formatter wrote, chunk by chunk, and one whose length differs from the
// count is refused: libfyaml does not agree with itself on what the token
// holds.
class TokenTexts {
 public:
  // What libfyaml's scanner counts for a token's length.  For scalars it is
  // their bytes; a tag's text and count come from one function, in bytes.
  // An anchor's or alias's name is handed out as it stands in the text, and
  // counted in characters ("&ä" counts 1).
  enum class Counted { Bytes, Characters };

  // `input_size`: the size of the text read, past which no count is taken
  // for the room to make (a count libfyaml could not make reads as the
  // largest size there is).
  explicit TokenTexts(std::size_t input_size) : iter_(fy_token_iter_create(nullptr)), input_size_(input_size) {}
  ~TokenTexts() {
    if (iter_) fy_token_iter_destroy(iter_);
  }
  TokenTexts(const TokenTexts&) = delete;
  TokenTexts& operator=(const TokenTexts&) = delete;

  // The text, refused where its length is not the count.
  std::expected<std::string, YamlReadError> operator()(fy_token* token, Counted unit = Counted::Bytes) {
    std::string text;
    auto counted = format(token, text);
    if (!counted) return std::unexpected(counted.error());
    const std::size_t length = unit == Counted::Bytes ? text.size() : utf8_character_count(text);
    if (length != *counted) return std::unexpected(YamlReadError::Invalid);
    return text;
  }

  // Writes the token's text as the formatter writes it into `text`; the
  // length the scanner counted, in its unit.
  std::expected<std::size_t, YamlReadError> format(fy_token* token, std::string& text) {
    if (iter_ == nullptr) return std::unexpected(YamlReadError::TooLarge);
    const std::size_t counted = fy_token_get_text_length(token);
    if (counted <= input_size_) text.reserve(counted);
    fy_token_iter_start(token, iter_);
    int error = 0;
    for (const fy_iter_chunk* chunk = nullptr; (chunk = fy_token_iter_chunk_next(iter_, chunk, &error)) != nullptr;) {
      text.append(chunk->str, chunk->len);
    }
    fy_token_iter_finish(iter_);
    if (error != 0) return std::unexpected(YamlReadError::Invalid);
    return counted;
  }

 private:
  fy_token_iter* iter_;
  std::size_t input_size_;
};

// Where a block scalar stands, in bytes from the start.
struct Span {
  std::size_t start;
  std::size_t end;
};

// Whether the last line of a literal or folded scalar holds content: more
// than the scalar's indentation.  `value`: the scalar as libfyaml read it,
// with that line ended by a line break; `lines`: its lines as they stand
// in the text, the last one without its line break.  The indentation is
// what libfyaml took off the first line that holds more than spaces.  None
// where the value does not end in that line as YAML reads it: libfyaml
// misread the scalar.
std::optional<bool> last_line_holds_content(std::string_view value, std::string_view lines) {
  const auto at_line_start = [](std::string_view text, std::size_t at) {
    const std::size_t previous = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return previous == std::string_view::npos ? 0 : previous + 1;
  };
  // Without a line of more than spaces there is nothing to take the
  // indentation from (the look-ahead has refused spaces past it already).
  const std::size_t first = lines.find_first_not_of(" \n");
  const std::size_t first_read = value.find_first_not_of(" \n");
  if (first == std::string_view::npos || first_read == std::string_view::npos) return std::nullopt;
  const std::size_t blanks = first - at_line_start(lines, first);
  const std::size_t blanks_read = first_read - at_line_start(value, first_read);
  if (blanks_read > blanks) return std::nullopt;
  const std::size_t indentation = blanks - blanks_read;
  const std::string_view last = lines.substr(at_line_start(lines, lines.size()));
  if (last.find_first_not_of(' ') >= std::min(indentation, last.size())) {
    if (last.size() <= indentation) return false;
    // A line with content ends the value, followed by the break.
    const std::string_view content = last.substr(indentation);
    if (value.size() > content.size() && value.ends_with('\n') &&
        value.substr(value.size() - 1 - content.size(), content.size()) == content) {
      return true;
    }
  }
  return std::nullopt;
}

// A literal or folded scalar that ran to the end of a text without a last
// line break, as YAML reads it, from `value`, what libfyaml read with that
// break appended.  A kept scalar ("|+") holds the appended break as its own
// (the last line's, or one of its empty lines'); a clipped one ("|") only
// where it ends a line with content.  `lines`: see last_line_holds_content.
std::expected<void, YamlReadError> drop_appended_break(std::string& value, std::string_view lines) {
  // Stripped ("|-"), or nothing but empty lines, which a clipped scalar drops.
  if (!value.ends_with('\n')) return {};
  // Empty lines kept: the last one is the appended break's.
  if (value.size() == 1 || value[value.size() - 2] == '\n') {
    value.pop_back();
    return {};
  }
  const std::optional<bool> content = last_line_holds_content(value, lines);
  if (!content) return std::unexpected(YamlReadError::Invalid);
  if (*content) value.pop_back();
  return {};
}

// Builds the tree from the parser's events.
class TreeBuilder {
 public:
  // `empty_entries`: where a mending wrote "!!null" into an empty sequence
  // entry (ascending); each must give an empty scalar, which becomes the
  // node without content the entry was.
  // `appended_break`: the text's last line break is one the reading
  // appended.
  TreeBuilder(std::string_view text, bool appended_break, YamlDocument& doc, const YamlLimits& limits,
              const std::vector<std::size_t>& empty_entries)
      : text_(text),
        appended_break_(appended_break),
        texts_(text.size()),
        doc_(doc),
        open_(limits),
        empty_entries_(empty_entries) {}

  std::expected<void, YamlReadError> read() {
    Parser parser(text_);
    while (fy_event* event = parser.next()) {
      if (auto step = take(*event); !step) return step;
      if (event->type == FYET_STREAM_END) {
        // An entry that gave no such scalar stood where the mending changed
        // content (a block scalar's line, say).
        if (empty_entries_found_ != empty_entries_.size()) return std::unexpected(YamlReadError::Invalid);
        doc_.root = open_.take_root();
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
        auto name = texts_(fy_event_get_token(&event), TokenTexts::Counted::Characters);
        if (!name) return std::unexpected(name.error());
        auto it = names_.find(*name);
        if (it == names_.end()) return std::unexpected(YamlReadError::Invalid);
        return add(YamlNode::alias(it->second.latest), &event);
      }
      case FYET_SCALAR: {
        fy_token* value = fy_event_get_token(&event);
        const fy_scalar_style style = fy_token_scalar_style(value);
        const bool block = style == FYSS_LITERAL || style == FYSS_FOLDED;
        const fy_mark* start = fy_event_start_mark(&event);
        const fy_mark* end = fy_event_end_mark(&event);
        auto text = block && start && end && end->input_pos == text_.size() ? block_text_at_end(value, start->input_pos)
                                                                             : texts_(value);
        if (!text) return std::unexpected(text.error());
        YamlNode node = YamlNode::plain(std::move(*text));
        if (is_empty_entry(event)) {
          if (style != FYSS_PLAIN || !node.text.empty()) return std::unexpected(YamlReadError::Invalid);
          return add(YamlNode::null(), &event);
        }
        auto tag = tag_of(event);
        if (!tag) return std::unexpected(tag.error());
        node.tag = std::move(*tag);
        // A node with no content at all (a key without a value, "- " alone).
        if (style == FYSS_PLAIN && !node.tag && node.text.empty()) return add(YamlNode::null(), &event);
        node.quoted = style != FYSS_PLAIN && !node.tag;
        if (block && start && end) block_scalars_.push_back({start->input_pos, end->input_pos});
        return add(std::move(node), &event);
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
        return add(std::move(node), &event);
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: open_.close(); return {};
      default: return {};
    }
  }

  // The text of a literal or folded scalar that runs to the end of the text,
  // whose lines stand from `start`.
  std::expected<std::string, YamlReadError> block_text_at_end(fy_token* token, std::size_t start) {
    std::string text;
    auto counted = texts_.format(token, text);
    if (!counted) return std::unexpected(counted.error());
    // libfyaml counts a line break that it does not write for one that holds
    // no line at all ("k: |" ending the text).
    const bool no_lines = start >= text_.size();
    if (text.size() != *counted && !(no_lines && text.empty() && *counted == 1)) {
      return std::unexpected(YamlReadError::Invalid);
    }
    if (appended_break_ && !no_lines) {
      if (auto kept = drop_appended_break(text, text_.substr(start, text_.size() - 1 - start)); !kept) {
        return std::unexpected(kept.error());
      }
    }
    return text;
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
  std::expected<std::optional<std::string>, YamlReadError> tag_of(fy_event& event) {
    fy_token* tag = fy_event_get_tag_token(&event);
    if (tag == nullptr) return std::nullopt;
    auto text = texts_(tag);
    if (!text) return std::unexpected(text.error());
    return std::move(*text);
  }

  std::expected<void, YamlReadError> add(YamlNode node, fy_event* event) {
    if (fy_token* anchor = event->type == FYET_ALIAS ? nullptr : fy_event_get_anchor_token(event)) {
      auto name = texts_(anchor, TokenTexts::Counted::Characters);
      if (!name) return std::unexpected(name.error());
      node.anchor = ++anchor_count_;
      name_anchor(*name, node.anchor);
    }
    return open_.add(std::move(node));
  }

  // What the reading knows of a name the file gives anchors.  A file may
  // give a million names: the numbers are held in 32 bits, which the node
  // bound keeps them far below.
  struct NameState {
    std::uint32_t name = 0;         // its number in the document's names
    std::uint32_t latest = 0;       // the anchor an alias of the name reads
    std::uint32_t next_suffix = 2;  // where the search for a free suffix goes on
    bool as_it_stands = false;      // an anchor is written with the name itself
  };

  // An alias names the latest node with that anchor.  A name defined again
  // gets a suffix in the tree, so that every anchor written back has a name
  // of its own: the first free one of name_2, name_3, ..., past the names
  // the file itself uses.  The search for a free suffix goes on from where
  // the last one for the name stopped: a file may define one name a million
  // times.
  void name_anchor(std::string_view name, std::size_t anchor) {
    NameState& state = state_of(name);
    state.latest = static_cast<std::uint32_t>(anchor);
    if (!state.as_it_stands && !made(name)) {
      state.as_it_stands = true;
      doc_.anchor_names.name_next(state.name, 0);
      return;
    }
    std::size_t suffix = state.next_suffix;
    while (taken(std::string(name) + "_" + std::to_string(suffix))) ++suffix;
    state.next_suffix = static_cast<std::uint32_t>(suffix + 1);
    doc_.anchor_names.name_next(state.name, suffix);
  }

  NameState& state_of(std::string_view name) {
    auto it = names_.find(name);
    if (it == names_.end()) {
      const std::size_t number = doc_.anchor_names.add_name(std::string(name));
      it = names_.emplace(doc_.anchor_names.text(number), NameState{.name = static_cast<std::uint32_t>(number)}).first;
    }
    return it->second;
  }

  // Whether an anchor is written with this name already: a name of the
  // file's as it stands, or one made here with a suffix.
  bool taken(std::string_view candidate) const {
    if (auto it = names_.find(candidate); it != names_.end() && it->second.as_it_stands) return true;
    return made(candidate);
  }

  // Whether the name is one made here with a suffix.  Made names are not
  // held one by one: "a_5" is made for "a" when the search for a's
  // suffixes has passed 5, since each suffix it passed it either took or
  // found taken by a name as it stands.
  bool made(std::string_view candidate) const {
    const std::size_t cut = candidate.rfind('_');
    if (cut == std::string_view::npos) return false;
    // A suffix is written as std::to_string writes it.
    const std::string_view digits = candidate.substr(cut + 1);
    if (digits.empty() || digits.size() > 18 || digits.front() == '0') return false;
    std::size_t suffix = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), suffix);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    auto base = names_.find(candidate.substr(0, cut));
    return base != names_.end() && suffix >= 2 && suffix < base->second.next_suffix;
  }

  std::string_view text_;
  bool appended_break_;
  TokenTexts texts_;
  YamlDocument& doc_;
  OpenCollections open_;
  // Keyed by views of the document's own texts of the names.
  std::unordered_map<std::string_view, NameState> names_;
  std::vector<Span> block_scalars_;
  const std::vector<std::size_t>& empty_entries_;
  std::size_t empty_entries_found_ = 0;
  std::size_t anchor_count_ = 0;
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

// The text with a line feed in place of each CR line break, "\r\n" and a
// lone "\r" alike.  YAML takes a CR for a line break
// wherever it stands and for nothing else, and a scalar holds its line breaks
// as line feeds, so the text reads the same.  libfyaml's formatter does not:
// a CR break before the closing quote of a multi-line scalar comes out as a
// line feed where YAML folds it into a space ("'a\r\n  '" reads "a\n", not
// "a "), a CR break before an empty line counts twice ("\"a\r\n\r\n  \""
// reads "a\n\n", not "a\n"), and its scanner counts other lengths than it
// writes.
// A config.yaml written on Windows has CR line breaks throughout.
// A text that does not end with a line break gets one appended: libfyaml
// reads a literal or folded scalar that runs to the end of such a text
// unlike YAML (a clipped one gains a line break, a kept one's length is
// counted otherwise than written), and reads it right once its last line is
// ended.  The reading then takes the appended break back from that scalar.
// None when the text needs neither.
std::optional<std::string> with_line_feeds(std::string_view text) {
  std::size_t cr = text.find('\r');
  const bool ended = text.empty() || text.back() == '\n' || text.back() == '\r';
  if (cr == std::string_view::npos && ended) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 1);
  std::size_t copied = 0;
  for (; cr != std::string_view::npos; cr = text.find('\r', copied)) {
    out.append(text, copied, cr - copied);
    out += '\n';
    copied = cr + (cr + 1 < text.size() && text[cr + 1] == '\n' ? 2 : 1);
  }
  out.append(text, copied);
  if (!ended) out += '\n';
  return out;
}

// What the look-ahead finds before libfyaml reads the text: a cost past the
// limits, a directive out of place, whose line libfyaml would drop, a LS or
// PS under "%YAML 1.1", where libfyaml folds lines unlike YAML, or a block
// scalar of spaces past its indentation, which libfyaml reads as empty.
std::optional<YamlReadError> lookahead_error(std::string_view text, const YamlLookaheadLimits& limits) {
  switch (yaml_lookahead(text, limits)) {
    case YamlLookahead::Within: return std::nullopt;
    case YamlLookahead::PastLimits: return YamlReadError::TooLarge;
    case YamlLookahead::Invalid: return YamlReadError::Invalid;
  }
  return std::nullopt;
}

std::expected<YamlDocument, YamlReadError> read_events(std::string_view text, bool appended_break,
                                                       const YamlLimits& limits,
                                                       const std::vector<std::size_t>& empty_entries = {},
                                                       std::vector<Span>* block_scalars = nullptr) {
  YamlDocument doc;
  TreeBuilder builder(text, appended_break, doc, limits, empty_entries);
  if (auto read = builder.read(); !read) return std::unexpected(read.error());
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
    const bool appended_break = !text.empty() && text.back() != '\n' && text.back() != '\r';
    const std::optional<std::string> line_feeds = with_line_feeds(text);
    if (line_feeds) text = *line_feeds;
    if (auto error = lookahead_error(text, lookahead)) return std::unexpected(*error);
    auto doc = read_events(text, appended_break, limits);
    if (doc || doc.error() != YamlReadError::Invalid) return doc;
    // Read again with such lines mended.  Inside a literal or folded
    // scalar such a line is content, which the mending would change: there
    // the text stays refused.
    std::optional<Mended> mended = mended_lines(text);
    if (!mended) return doc;
    // The mending writes tags, which can be possible keys of their own.
    if (auto error = lookahead_error(mended->text, lookahead)) return std::unexpected(*error);
    std::vector<Span> block_scalars;
    auto again = read_events(mended->text, appended_break, limits, mended->empty_entries, &block_scalars);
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

namespace {

// Whether a node of the tree, the root included, is one `wanted` accepts.
template <class Wanted>
bool any_node(const YamlNode& root, Wanted wanted) {
  std::vector<const YamlNode*> pending{&root};
  while (!pending.empty()) {
    const YamlNode* node = pending.back();
    pending.pop_back();
    if (wanted(*node)) return true;
    for (const YamlNode& item : node->items) pending.push_back(&item);
  }
  return false;
}

}  // namespace

bool has_alias(const YamlNode& root) {
  return any_node(root, [](const YamlNode& node) { return node.kind == YamlNode::Kind::Alias; });
}

YamlAnchors::YamlAnchors(const YamlNode& root) {
  const YamlNode* const roots[] = {&root};
  index(roots);
}

YamlAnchors::YamlAnchors(std::span<const YamlNode* const> roots) { index(roots); }

void YamlAnchors::index(std::span<const YamlNode* const> roots) {
  std::vector<const YamlNode*> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    const YamlNode* node = pending.back();
    pending.pop_back();
    if (node->kind == YamlNode::Kind::Alias) continue;
    if (node->anchor != 0) nodes_.emplace_back(node->anchor, node);
    for (const YamlNode& item : node->items) pending.push_back(&item);
  }
  const auto by_anchor = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(nodes_.begin(), nodes_.end(), by_anchor);
  const auto same_anchor = [](const auto& a, const auto& b) { return a.first == b.first; };
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end(), same_anchor), nodes_.end());
  nodes_.shrink_to_fit();
}

const YamlNode* YamlAnchors::find(std::size_t anchor) const {
  auto it = std::lower_bound(nodes_.begin(), nodes_.end(), anchor,
                             [](const auto& entry, std::size_t value) { return entry.first < value; });
  return it != nodes_.end() && it->first == anchor ? it->second : nullptr;
}

const YamlNode& YamlAnchors::resolve(const YamlNode& node) const {
  if (node.kind != YamlNode::Kind::Alias) return node;
  const YamlNode* target = find(node.anchor);
  return target ? *target : node;
}

namespace {

// Walks the tree in document order, as it will read once the edit is made:
// first counting the nodes it will have, changing nothing, then, within the
// bounds, making the changes.  The second walk takes the steps the first
// took: a node it has changed reads, by the same rules, as the node it was
// (a copy put in place of an alias holds that alias's anchor, which stands by
// then, so it reads as that alias again; a node made an alias had an anchor
// that stood before), so each copy copies what the first walk counted, also
// where the copy goes inside the node it is made from (an alias of a node
// within that node).  The index is asked only for anchors that stand nowhere
// yet: a node the walk has changed or dropped had one that stood already.
class AliasKeeper {
 public:
  AliasKeeper(const YamlEdit& edit, const YamlAnchors& original, std::size_t max_depth)
      : edit_(edit), original_(original), max_depth_(max_depth) {}

  // The nodes the tree will have, the ones the edit puts in not counted;
  // with `change`, the changes made.
  std::expected<std::size_t, YamlWriteError> walk_tree(YamlNode& root, bool change) {
    change_ = change;
    nodes_ = 0;
    grows_ = false;
    defined_.clear();
    expand_from_ = edit_.expanded_from;
    if (auto walked = walk(root, 0); !walked) return std::unexpected(walked.error());
    return nodes_;
  }

  // Whether the walk copies (or moves) anything into the tree.
  bool grows() const { return grows_; }

 private:
  // `depth` counts the collections around the node.
  std::expected<void, YamlWriteError> walk(YamlNode& node, std::size_t depth) {
    if (replaced(&node) != nullptr) return {};
    if (&node == edit_.expanded) return expand(node, depth);
    if (node.kind == YamlNode::Kind::Alias) {
      if (defined(node.anchor)) {
        ++nodes_;
        return {};
      }
      const YamlNode* target = original_.find(node.anchor);
      if (target == nullptr) return std::unexpected(YamlWriteError::UnknownAlias);
      grows_ = true;
      YamlNode* removed = replaced(target);
      if (!change_ || removed == nullptr) return copy(*target, change_ ? &node : nullptr, depth);
      // The edit drops the node: it moves here, and the alias left in its
      // place reads as the node would, whatever copy reads it later.
      node = std::move(*removed);
      *removed = YamlNode::alias(node.anchor);
      return walk(node, depth);
    }
    ++nodes_;
    const bool keeps_anchor = node.anchor != 0 && !unanchored(&node);
    if (keeps_anchor && !define(node.anchor)) {
      if (change_) {
        // The node the edit expands later may stand inside: its content is
        // kept until then (where it is the node itself, it moves aside).
        if (expand_from_ != nullptr && any_node(node, [this](const YamlNode& at) { return &at == expand_from_; })) {
          put_aside_ = std::move(node);
          if (expand_from_ == &node) expand_from_ = &put_aside_;
        }
        node = YamlNode::alias(node.anchor);
      }
      return {};
    }
    // Only a node moved in place of an alias can stand deeper than it was read.
    if (!node.items.empty() && depth >= max_depth_) return std::unexpected(YamlWriteError::TooDeep);
    for (YamlNode& item : node.items) {
      if (auto walked = walk(item, depth + 1); !walked) return walked;
    }
    return {};
  }

  // The alias the edit expands becomes a copy of its node, made aside: the
  // node can hold the alias itself (an alias of the root), which the copy
  // must read as it is.
  std::expected<void, YamlWriteError> expand(YamlNode& node, std::size_t depth) {
    const YamlNode& from = *expand_from_;
    grows_ = true;
    ++nodes_;
    if (!from.items.empty() && depth >= max_depth_) return std::unexpected(YamlWriteError::TooDeep);
    YamlNode copied;
    if (change_) {
      copied.kind = from.kind;
      copied.tag = from.tag;
      copied.quoted = from.quoted;
      copied.text = from.text;
      // With room for what the edit appends: a vector that grows doubles.
      copied.items.reserve(from.items.size() + edit_.expanded_appended);
      copied.items.resize(from.items.size());
    }
    const std::vector<std::size_t>& skipped = edit_.expanded_replaced;
    for (std::size_t i = 0; i < from.items.size(); ++i) {
      if (std::find(skipped.begin(), skipped.end(), i) != skipped.end()) continue;
      if (auto made = copy(from.items[i], change_ ? &copied.items[i] : nullptr, depth + 1); !made) return made;
    }
    if (change_) {
      // With the anchor of the alias it stands for, until the edit clears
      // it: a copy made later of what holds it reads it as that alias.
      copied.anchor = node.anchor;
      node = std::move(copied);
    }
    expand_from_ = nullptr;
    put_aside_ = YamlNode{};
    return {};
  }

  // Copies an original node into `out` (counts it, without `out`) by the
  // same rules, in one pass so that nothing is copied and then dropped.
  // Without recursion: a chain of aliases can nest as deep as there are
  // anchors before `max_depth` stops it.  What it holds meanwhile is the
  // collections it is inside, not the items still to come: a sequence can
  // hold a million.
  std::expected<void, YamlWriteError> copy(const YamlNode& source, YamlNode* out, std::size_t depth) {
    struct Open {
      const YamlNode* from;
      YamlNode* to;
      std::size_t depth;
      std::size_t next;  // the item copied next
    };
    std::vector<Open> open;
    const YamlNode* at = &source;
    while (true) {
      ++nodes_;
      const YamlNode* from = at;
      if (from->kind == YamlNode::Kind::Alias && !defined(from->anchor)) {
        if (const YamlNode* target = original_.find(from->anchor)) from = target;
      }
      if (from->kind == YamlNode::Kind::Alias) {
        if (!defined(from->anchor)) return std::unexpected(YamlWriteError::UnknownAlias);
        if (out) *out = YamlNode::alias(from->anchor);
      } else if (from->anchor != 0 && !define(from->anchor)) {
        if (out) *out = YamlNode::alias(from->anchor);
      } else {
        if (!from->items.empty() && depth >= max_depth_) return std::unexpected(YamlWriteError::TooDeep);
        if (out) {
          out->kind = from->kind;
          out->tag = from->tag;
          out->quoted = from->quoted;
          out->anchor = from->anchor;
          out->text = from->text;
          // Sized once, so the slots the later items fill do not move.
          out->items.assign(from->items.size(), YamlNode{});
        }
        if (!from->items.empty()) open.push_back({from, out, depth, 0});
      }
      while (!open.empty() && open.back().next == open.back().from->items.size()) open.pop_back();
      if (open.empty()) return {};
      Open& parent = open.back();
      const std::size_t item = parent.next++;
      at = &parent.from->items[item];
      out = parent.to ? &parent.to->items[item] : nullptr;
      depth = parent.depth + 1;
    }
  }

  // The edit's nodes are a handful: looked for one by one.
  YamlNode* replaced(const YamlNode* node) const {
    auto it = std::find(edit_.replaced.begin(), edit_.replaced.end(), node);
    return it == edit_.replaced.end() ? nullptr : *it;
  }
  bool unanchored(const YamlNode* node) const {
    return std::find(edit_.unanchored.begin(), edit_.unanchored.end(), node) != edit_.unanchored.end();
  }

  bool defined(std::size_t anchor) const { return anchor < defined_.size() && defined_[anchor]; }

  // Marks the anchor as standing in the tree; false when it did already.
  // Anchors are numbered from 1 in order: a bit each.
  bool define(std::size_t anchor) {
    if (anchor >= defined_.size()) defined_.resize(std::max(anchor + 1, 2 * defined_.size()));
    if (defined_[anchor]) return false;
    defined_[anchor] = true;
    return true;
  }

  const YamlEdit& edit_;
  const YamlAnchors& original_;
  std::size_t max_depth_;
  bool change_ = false;
  bool grows_ = false;
  // What the alias the edit expands names, until it is expanded.
  const YamlNode* expand_from_ = nullptr;
  YamlNode put_aside_;
  std::size_t nodes_ = 0;
  std::vector<bool> defined_;
};

}  // namespace

std::expected<void, YamlWriteError> keep_aliases_through(YamlNode& root, const YamlEdit& edit,
                                                         const YamlAnchors& original, const YamlLimits& limits) {
  AliasKeeper keeper(edit, original, limits.max_depth);
  auto nodes = keeper.walk_tree(root, false);
  if (!nodes) return std::unexpected(nodes.error());
  if (!keeper.grows()) return {};
  // The written file holds every copy in full: one past the node bound would
  // be refused by the next reading.
  if (*nodes + edit.added_nodes > limits.max_nodes) return std::unexpected(YamlWriteError::TooManyNodes);
  if (auto changed = keeper.walk_tree(root, true); !changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace kinst
