#include "support/yaml_emit.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "support/bounded_text.h"
#include "support/utf8_lossy.h"

namespace kinst {

namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
// An implicit key may not run longer than this (the YAML limit is 1024).
constexpr std::size_t kMaxImplicitKey = 1000;

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A tag's text as written: the characters a tag may hold stand as they are,
// any other byte as %XX, which the reader decodes back.  "!" is escaped
// outside a verbatim tag, where it would end a tag handle.
std::string tag_escaped(std::string_view text, bool verbatim) {
  constexpr std::string_view kTagChars = "_;/?:@&=+$.~*'()";
  constexpr std::string_view kVerbatimChars = ",[]!";
  std::string out;
  for (const char c : text) {
    if (is_word_char(c) || kTagChars.find(c) != std::string_view::npos ||
        (verbatim && kVerbatimChars.find(c) != std::string_view::npos)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
  return out;
}

// The tag as written before a node: "" for none.  "!" alone is the
// non-specific tag, which reads back as "!".  A tag with a byte past ASCII is
// written verbatim: the reader takes its %XX escapes only there.
std::string tag_text(const YamlTag& written) {
  if (!written) return std::string();
  const std::string_view tag = *written;
  if (tag == "!") return std::string("!");
  const bool ascii = std::ranges::all_of(tag, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return "!<" + tag_escaped(tag, true) + ">";
  if (tag.starts_with(kCoreTagPrefix) && tag.size() > kCoreTagPrefix.size()) {
    return "!!" + tag_escaped(tag.substr(kCoreTagPrefix.size()), false);
  }
  if (tag.starts_with('!') && tag.size() > 1) return "!" + tag_escaped(tag.substr(1), false);
  return "!<" + tag_escaped(tag, true) + ">";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Characters that may stand unescaped in a scalar: printable, and no line
// break of any YAML version (NEL, LS and PS break lines in YAML 1.1).
bool is_printable(char32_t c) {
  if (c == '\t') return true;
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return false;
  return true;
}

// Whether the text, read as UTF-8, is all printable apart from line feeds;
// nothing when it is not UTF-8.
std::optional<bool> printable_apart_from_line_feeds(std::string_view text) {
  bool printable = true;
  while (!text.empty()) {
    const Utf8Front front = decode_utf8_front(text);
    if (!front.valid) return std::nullopt;
    if (front.code_point != '\n' && !is_printable(front.code_point)) printable = false;
    text.remove_prefix(front.length);
  }
  return printable;
}

// Whether a plain scalar's text can be written plain in a block collection
// and read back the same.  Its line feeds are written as folded lines: a
// run of n line feeds is n empty lines between two lines of text.
bool plain_writable(std::string_view text, bool as_key) {
  if (text.empty()) return false;
  if (as_key && (text.find('\n') != std::string_view::npos || text.size() > kMaxImplicitKey)) return false;
  if (printable_apart_from_line_feeds(text) != true) return false;
  const char first = text.front();
  if (std::string_view(",[]{}#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
  if (first == '-' || first == '?' || first == ':') {
    if (text.size() == 1 || is_blank(text[1]) || text[1] == '\n') return false;
  }
  // At the start of a line "---" and "..." end the document.
  if (text.starts_with("---") || text.starts_with("...")) {
    if (text.size() == 3 || is_blank(text[3]) || text[3] == '\n') return false;
  }
  // Each line must keep its text: folding trims the blanks around a line.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.empty()) {
      if (start == 0 || end == text.size()) return false;  // a line feed at either end
    } else if (is_blank(line.front()) || is_blank(line.back())) {
      return false;
    }
    start = end + 1;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // ": " ends a key, " #" starts a comment, and so does "#" at the start
    // of a folded line.
    if (c == ':' && (i + 1 == text.size() || is_blank(text[i + 1]) || text[i + 1] == '\n')) return false;
    if (c == '#' && i > 0 && (is_blank(text[i - 1]) || text[i - 1] == '\n')) return false;
  }
  return true;
}

void append_hex_escape(BoundedText& out, char prefix, unsigned value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// Writes a double-quoted scalar on one line; false when the text is not
// UTF-8.  Stops where the output passes its bound.
bool append_double_quoted(BoundedText& out, std::string_view text) {
  out += '"';
  while (!text.empty() && !out.past_bound()) {
    const Utf8Front front = decode_utf8_front(text);
    if (!front.valid) return false;
    const char32_t c = front.code_point;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      default:
        if (c == '\t' || is_printable(c)) {
          out += text.substr(0, front.length);
        } else if (c <= 0xFF) {
          append_hex_escape(out, 'x', static_cast<unsigned>(c), 2);
        } else {
          append_hex_escape(out, 'u', static_cast<unsigned>(c), 4);
        }
    }
    text.remove_prefix(front.length);
  }
  out += '"';
  return true;
}

// Whether a string with line feeds reads back the same from a literal block
// ("|"): printable, its first line of text not starting with a blank (the
// reader takes the indentation from it), and no line of blanks only.
bool literal_writable(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return false;
  if (printable_apart_from_line_feeds(text) != true) return false;
  bool first_text_line = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      if (line.find_first_not_of(" \t") == std::string_view::npos) return false;
      if (first_text_line && is_blank(line.front())) return false;
      first_text_line = false;
    }
    start = end + 1;
  }
  return !first_text_line;
}

class Writer {
 public:
  Writer(const YamlDocument& doc, std::size_t max_bytes, std::size_t max_depth)
      : doc_(doc), max_depth_(max_depth), out_(max_bytes) {}

  std::expected<std::string, YamlWriteError> document() {
    const YamlNode& root = doc_.root;
    if (is_block_collection(root)) {
      // Properties of a block collection go on a line of their own.
      if (has_properties(root)) {
        out_ += "--- ";
        put_properties(out_, root);
        out_ += '\n';
      }
      collection(root, 0, false, 1);
    } else {
      // "--- " keeps a scalar off column 0, where "---" or "..." would end
      // the document.
      out_ += "---";
      after_indicator(root, 0, false, 1);
    }
    if (error_) return std::unexpected(*error_);
    if (out_.past_bound()) return std::unexpected(YamlWriteError::TooLarge);
    return out_.take();
  }

 private:
  // A node whose properties, if any, are all that is written of it: one
  // without content, and an empty scalar whose tag says what it is.
  static bool without_content(const YamlNode& node) {
    if (node.kind == YamlNode::Kind::Null) return true;
    return node.kind == YamlNode::Kind::Scalar && node.text.empty() && node.tag;
  }

  // A scalar that reads as what its plain text resolves to.
  static bool is_plain(const YamlNode& node) { return !node.tag && !node.quoted; }

  static bool is_block_collection(const YamlNode& node) {
    return (node.kind == YamlNode::Kind::Mapping || node.kind == YamlNode::Kind::Sequence) && !node.items.empty();
  }

  void fail(YamlWriteError error) {
    if (!error_) error_ = error;
  }

  // Whether nothing more is worth writing: the text is refused already.
  bool stopped() const { return error_ || out_.past_bound(); }

  std::string anchor_name(std::size_t anchor) const { return doc_.anchor_names.name(anchor); }

  // Whether the node has properties: an anchor it defines, a tag.
  static bool has_properties(const YamlNode& node) {
    return (node.anchor != 0 && node.kind != YamlNode::Kind::Alias) || node.tag;
  }

  // Writes "&name !tag", either part absent when the node has none.
  void put_properties(BoundedText& out, const YamlNode& node) const {
    const bool anchored = node.anchor != 0 && node.kind != YamlNode::Kind::Alias;
    if (anchored) {
      out += '&';
      out += anchor_name(node.anchor);
    }
    if (node.tag) {
      if (anchored) out += ' ';
      out += tag_text(node.tag);
    }
  }

  void indent(std::size_t columns) { out_.append(columns, ' '); }

  // Writes the node after an indicator ("-", "key:", "?", ":") that ends
  // the text written so far; `column` is where the indicator's line is
  // indented, nested lines go two further.  A collection may start on the
  // indicator's line (`compact`) where YAML allows it.
  void after_indicator(const YamlNode& node, std::size_t column, bool compact, std::size_t depth) {
    if (node.kind == YamlNode::Kind::Alias) {
      out_ += " *";
      out_ += anchor_name(node.anchor);
      out_ += '\n';
      return;
    }
    const bool props = has_properties(node);
    if (without_content(node)) {
      if (props) {
        out_ += ' ';
        put_properties(out_, node);
      }
      out_ += '\n';
      return;
    }
    // The blank after the indicator, and the properties with a blank after them.
    const auto lead = [&] {
      out_ += ' ';
      if (props) {
        put_properties(out_, node);
        out_ += ' ';
      }
    };
    if (node.kind == YamlNode::Kind::Scalar) {
      lead();
      scalar(node, column + 2);
      out_ += '\n';
      return;
    }
    if (node.items.empty()) {
      lead();
      out_ += node.kind == YamlNode::Kind::Mapping ? "{}\n" : "[]\n";
      return;
    }
    if (!props && compact) {
      out_ += ' ';
      collection(node, column + 2, true, depth + 1);
      return;
    }
    if (props) {
      out_ += ' ';
      put_properties(out_, node);
    }
    out_ += '\n';
    collection(node, column + 2, false, depth + 1);
  }

  // A block collection's entries at `column`; the first one's indentation
  // is already written when `first_inline`.
  void collection(const YamlNode& node, std::size_t column, bool first_inline, std::size_t depth) {
    if (depth > max_depth_) {
      fail(YamlWriteError::TooDeep);
      return;
    }
    if (node.kind == YamlNode::Kind::Sequence) {
      for (std::size_t i = 0; i < node.items.size() && !stopped(); ++i) {
        if (i > 0 || !first_inline) indent(column);
        out_ += '-';
        after_indicator(node.items[i], column, true, depth);
      }
      return;
    }
    for (std::size_t i = 0; i < node.entry_count() && !stopped(); ++i) {
      if (i > 0 || !first_inline) indent(column);
      const YamlNode& key = node.key(i);
      if (std::optional<std::string> text = implicit_key(key)) {
        out_ += *text;
        out_ += ':';
        after_indicator(node.value(i), column, false, depth);
      } else {
        out_ += '?';
        after_indicator(key, column, false, depth);
        indent(column);
        out_ += ':';
        after_indicator(node.value(i), column, false, depth);
      }
    }
  }

  // The key written on one line before its ":", when it can be.
  std::optional<std::string> implicit_key(const YamlNode& key) {
    // Nothing before ":" would be no key: such a key goes after "?".
    if (without_content(key)) return std::nullopt;
    // The blank keeps ":" out of the alias name.
    if (key.kind == YamlNode::Kind::Alias) return "*" + anchor_name(key.anchor) + " ";
    if (key.kind != YamlNode::Kind::Scalar) return std::nullopt;
    // Properties, a blank, the key: longer than an implicit key may be, it
    // goes after "?".
    BoundedText text(kMaxImplicitKey);
    if (has_properties(key)) {
      put_properties(text, key);
      text += ' ';
    }
    if (is_plain(key) && plain_writable(key.text, false)) {
      // Over several lines or too long it goes after "?", still plain.
      if (!plain_writable(key.text, true)) return std::nullopt;
      text += key.text;
    } else if (!append_double_quoted(text, key.text)) {
      fail(YamlWriteError::Unwritable);
    }
    if (text.past_bound()) return std::nullopt;
    return text.take();
  }

  void scalar(const YamlNode& node, std::size_t column) {
    const std::string_view text = node.text;
    if (is_plain(node) && plain_writable(text, false)) {
      folded_plain(text, column);
      return;
    }
    // Anything else keeps its meaning only as a string (or by its tag).
    if (literal_writable(text)) {
      literal(text, column);
      return;
    }
    if (!append_double_quoted(out_, text)) fail(YamlWriteError::Unwritable);
  }

  // A plain scalar with n line feeds in a row is written as n empty lines
  // between its lines of text.
  void folded_plain(std::string_view text, std::size_t column) {
    std::size_t start = 0;
    while (true) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) {
        out_ += text.substr(start);
        return;
      }
      out_ += text.substr(start, end - start);
      std::size_t next = end;
      while (next < text.size() && text[next] == '\n') ++next;
      out_.append(next - end + 1, '\n');
      indent(column);
      start = next;
    }
  }

  void literal(std::string_view text, std::size_t column) {
    std::size_t body_end = text.size();
    while (body_end > 0 && text[body_end - 1] == '\n') --body_end;
    const std::size_t trailing = text.size() - body_end;
    out_ += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
    std::size_t start = 0;
    while (start <= body_end) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos || end > body_end) end = body_end;
      out_ += '\n';
      if (end > start) {
        indent(column);
        out_ += text.substr(start, end - start);
      }
      start = end + 1;
    }
    // The caller ends the last line; the keep indicator reads the rest back.
    if (trailing > 1) out_.append(trailing - 1, '\n');
  }

  const YamlDocument& doc_;
  std::size_t max_depth_;
  BoundedText out_;
  std::optional<YamlWriteError> error_;
};

}  // namespace

std::expected<std::string, YamlWriteError> write_yaml_document(const YamlDocument& doc, std::size_t max_bytes,
                                                               std::size_t max_depth) {
  return Writer(doc, max_bytes, max_depth).document();
}

}  // namespace kinst
