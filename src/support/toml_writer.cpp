// TOML text from a toml++ tree: every string and every key that is not bare
// is written as a basic string with escapes, which reads back exactly.  The
// walk stops as soon as the text is past its bound.
#include "support/toml_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kinst {
namespace {

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!bare) return false;
  }
  return true;
}

// `Out`: the bounded text, or the name of a table being built.
template <typename Out>
void write_basic_string(Out& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          out += escape;
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
}

template <typename Out>
void write_key(Out& out, std::string_view key) {
  if (is_bare_key(key)) {
    out += key;
  } else {
    write_basic_string(out, key);
  }
}

// The shortest text that reads back as the same double; a float stays a
// float (an integral value gets ".0").
void write_float(BoundedText& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  std::string_view written(text, static_cast<std::size_t>(end - text));
  out += written;
  if (written.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

template <typename T>
void write_streamed(BoundedText& out, const T& value) {
  std::ostringstream text;
  text << value;
  out += text.str();
}

void write_inline(BoundedText& out, const toml::node& node);

void write_inline_table(BoundedText& out, const toml::table& table) {
  if (table.empty()) {
    out += "{}";
    return;
  }
  out += "{ ";
  bool first = true;
  for (auto&& [key, value] : table) {
    if (out.past_bound()) return;
    if (!first) out += ", ";
    first = false;
    write_key(out, key.str());
    out += " = ";
    write_inline(out, value);
  }
  out += " }";
}

void write_inline(BoundedText& out, const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: write_inline_table(out, *node.as_table()); break;
    case toml::node_type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : *node.as_array()) {
        if (out.past_bound()) return;
        if (!first) out += ", ";
        first = false;
        write_inline(out, element);
      }
      out += ']';
      break;
    }
    case toml::node_type::string: write_basic_string(out, node.as_string()->get()); break;
    case toml::node_type::integer: out += std::to_string(node.as_integer()->get()); break;
    case toml::node_type::floating_point: write_float(out, node.as_floating_point()->get()); break;
    case toml::node_type::boolean: out += node.as_boolean()->get() ? "true" : "false"; break;
    // toml++ writes dates and times in TOML's own forms.
    case toml::node_type::date: write_streamed(out, node.as_date()->get()); break;
    case toml::node_type::time: write_streamed(out, node.as_time()->get()); break;
    case toml::node_type::date_time: write_streamed(out, node.as_date_time()->get()); break;
    case toml::node_type::none: break;  // a parsed tree holds no such node
  }
}

// A table written under a header of its own.
bool is_section(const toml::node& node) {
  const auto* table = node.as_table();
  return table && !table->is_inline();
}

// An array written as [[...]] sections: tables only, none of them inline.
bool is_array_section(const toml::node& node) {
  const auto* array = node.as_array();
  if (!array || !array->is_array_of_tables()) return false;
  for (const auto& element : *array) {
    if (element.as_table()->is_inline()) return false;
  }
  return true;
}

bool is_written_as_section(const toml::node& node) { return is_section(node) || is_array_section(node); }

void start_header(BoundedText& out, std::string_view open, std::string_view path, std::string_view close) {
  if (!out.empty()) out += '\n';
  out += open;
  out += path;
  out += close;
  out += '\n';
}

// `path`: the table's name as its header writes it; each level below adds
// its key and takes it off again, so a long name is held once, not once a
// level.
void write_body(BoundedText& out, const toml::table& table, std::string& path) {
  for (auto&& [key, value] : table) {
    if (out.past_bound()) return;
    if (is_written_as_section(value)) continue;
    write_key(out, key.str());
    out += " = ";
    write_inline(out, value);
    out += '\n';
  }
  const std::size_t own = path.size();
  for (auto&& [key, value] : table) {
    if (out.past_bound()) break;
    if (!is_written_as_section(value)) continue;
    if (own != 0) path += '.';
    write_key(path, key.str());
    if (const auto* sub = value.as_table()) {
      // A table that holds only sections is made by their headers; an empty
      // one needs its own.
      bool only_sections = !sub->empty();
      for (auto&& [sub_key, sub_value] : *sub) only_sections = only_sections && is_written_as_section(sub_value);
      if (!only_sections) start_header(out, "[", path, "]");
      write_body(out, *sub, path);
    } else {
      for (const auto& element : *value.as_array()) {
        if (out.past_bound()) break;
        start_header(out, "[[", path, "]]");
        write_body(out, *element.as_table(), path);
      }
    }
    path.resize(own);
  }
}

}  // namespace

std::expected<std::string, TextPastBound> write_toml(const toml::table& document, std::size_t max_bytes) {
  BoundedText out(max_bytes);
  std::string path;
  write_body(out, document, path);
  if (out.past_bound()) return std::unexpected(TextPastBound{});
  return out.take();
}

}  // namespace kinst
