// What reading a config.yaml under the read bound (4 MiB) costs: hostile
// shapes that make the parser look far ahead or build a large tree, and an
// ordinary hand-kept file grown to the bound.  Each shape runs in a child
// process of its own, so its peak memory (max RSS) is its own; the time is
// that of the read alone, or, for the shapes marked "merge", of the whole
// merge of an install request into the text (read, change, write back), as
// the install's config stage does it; beside it the child's processor
// time, the making of the text included.
// Usage: yaml_bench [shape...]   (default: every shape)
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_request.h"
#include "child_measure.h"
#include "installer/config/config_files.h"
#include "installer/hermes/config_yaml.h"
#include "support/yaml_emit.h"
#include "support/yaml_tree.h"

using Clock = std::chrono::steady_clock;
using kinst::bench::ChildReport;
using kinst::bench::in_child;
using kinst::bench::Measured;

namespace {

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kBound = 4 * kMiB;
constexpr unsigned kTimeLimitSeconds = 60;

// `head`, then `unit` as often as it fits in `size` bytes, then `tail`.
std::string repeated(std::string_view head, std::string_view unit, std::size_t size, std::string_view tail = "") {
  std::string out(head);
  out.reserve(size + head.size() + tail.size());
  while (out.size() + unit.size() <= head.size() + size) out += unit;
  out += tail;
  return out;
}

// The text with "\r\n" for each line feed.
std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The text with a literal scalar after it whose last line has no line break.
std::string ending_without_break(std::string text) {
  text += "notes: |\n  kept by hand\n  last line";
  return text;
}

// A hand-kept Hermes config.yaml grown to `size`: nested mappings, lists,
// comments, quoted strings, block scalars and a little non-ASCII text.
std::string ordinary_config(std::size_t size) {
  std::string out =
      "# Hermes Agent settings\n"
      "model:\n"
      "  provider: \"custom\"\n"
      "  default: \"gpt-5.6-sol\"\n"
      "  base_url: \"https://kairn.example/v1\"\n"
      "  temperature: 0.7\n"
      "terminal:\n"
      "  backend: local\n"
      "  cwd: \".\"\n"
      "  timeout: 180\n"
      "toolsets: [web, terminal, file, browser]\n"
      "agent:\n"
      "  max_turns: 60\n"
      "  verbose: false\n"
      "  system_prompt: |\n"
      "    You are a careful assistant.\n"
      "    回答请使用简体中文。\n"
      "mcp_servers:\n";
  const std::string tail = "display:\n  compact: false\n  theme: 'dark'\n";
  for (int i = 0; out.size() + tail.size() < size; ++i) {
    const std::string n = std::to_string(i);
    std::string server =
        "  # server " + n + " (added by hand)\n"
        "  server_" + n + ":\n"
        "    command: \"npx\"\n"
        "    args:\n"
        "      - \"-y\"\n"
        "      - \"@example/mcp-server-" + n + "\"\n"
        "      - '--port=" + std::to_string(9000 + i % 1000) + "'\n"
        "    env:\n"
        "      API_TOKEN: \"tok-" + std::string(24, 'a' + i % 26) + "\"\n"
        "      REGION: eu-west-1\n"
        "    enabled: " + (i % 3 ? "true" : "false") + "\n"
        "    timeout: 30.5\n"
        "    tags: [\"工具\", search, 'v" + n + "']\n"
        "    description: >\n"
        "      服务器 " + n + " serves the documents\n"
        "      of team " + n + ".\n";
    if (out.size() + server.size() + tail.size() > size) break;
    out += server;
  }
  return out + tail;
}

// A tag handle's name: "a", "b", ..., "z", "ba", ...
std::string handle(std::size_t i) {
  std::string name;
  do {
    name.insert(name.begin(), static_cast<char>('a' + i % 26));
    i /= 26;
  } while (i > 0);
  return name;
}

// Distinct short keys, one a line, up to `size`.
std::string many_keys(std::size_t size) {
  std::string out;
  for (int i = 0; out.size() < size - 16; ++i) out += "k" + std::to_string(i) + ": v\n";
  return out;
}

// `head`, then lines of `per_line` entries made by `entry(i)` (each
// followed by ","), until `count` entries or `size` bytes, then `tail`
// (indented: a flow collection's lines stand inside its key's).
std::string entry_lines(std::string_view head, const std::function<std::string(std::size_t)>& entry,
                        std::size_t per_line, std::size_t count, std::size_t size, std::string_view tail) {
  std::string out(head);
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    line += entry(i) + ",";
    if ((i + 1) % per_line != 0 && i + 1 != count) continue;
    line += "\n";
    if (out.size() + line.size() + tail.size() > size) break;
    out += line;
    line.clear();
  }
  return out + std::string(tail);
}

// Flow sequences 98 deep under `x`, holding up to a million entries: the
// block layout writes each at two columns a level.
std::string deep_entries() {
  return entry_lines("x: " + std::string(98, '['), [](std::size_t) { return std::string(" a"); }, 30, 1000000,
                     kBound, " " + std::string(98, ']') + "\n");
}

// An alias of a scalar, then a flow sequence of entries up to the bound,
// each with properties made by `props(i)`.
std::string entries_with_properties(const std::function<std::string(std::size_t)>& props) {
  return entry_lines("y: &b 1\nz: *b\nx: [\n", [&](std::size_t i) { return " " + props(i) + " a"; }, 16,
                     std::size_t(-1), kBound, " ]\n");
}

// One MCP server of a Hermes config.yaml written as JSON, indented, after
// the comma that separates it from the one before.
std::string json_server(std::size_t i) {
  const std::string n = std::to_string(i);
  return std::string(i ? "," : "") + "\n"
      "    \"server_" + n + "\": {\n"
      "      \"command\": \"npx\",\n"
      "      \"args\": [\"-y\", \"@example/mcp-server-" + n + "\", \"--port=" + std::to_string(9000 + i % 1000) + "\"],\n"
      "      \"env\": {\"API_TOKEN\": \"tok-" + std::string(24, static_cast<char>('a' + i % 26)) + "\", \"REGION\": \"eu-west-1\"},\n"
      "      \"enabled\": " + (i % 3 ? "true" : "false") + ",\n"
      "      \"timeout\": 30.5,\n"
      "      \"tags\": [\"工具\", \"search\", \"v" + n + "\"],\n"
      "      \"description\": \"服务器 " + n + " serves the documents of team " + n + ".\"\n"
      "    }";
}

// A Hermes config.yaml as a program writes it: JSON, indented by two spaces
// or all on one line, with `servers` MCP servers or as many as fit in `size`
// (their number left in `*written`).
std::string json_config(bool one_line, std::size_t size, std::size_t servers = std::size_t(-1),
                        std::size_t* written = nullptr) {
  // Written indented; one line drops each line break with the indentation
  // after it, and the blank after each colon and comma (no string holds
  // either with a blank after it).
  const auto layout = [one_line](const std::string& text) {
    if (!one_line) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
        continue;
      }
      const bool after_separator = text[i] == ' ' && i > 0 && (text[i - 1] == ':' || text[i - 1] == ',');
      if (!after_separator) out += text[i];
    }
    return out;
  };
  std::string out = layout(
      "{\n"
      "  \"model\": {\n"
      "    \"provider\": \"custom\",\n"
      "    \"default\": \"gpt-5.6-sol\",\n"
      "    \"base_url\": \"https://kairn.example/v1\",\n"
      "    \"temperature\": 0.7\n"
      "  },\n"
      "  \"terminal\": {\"backend\": \"local\", \"cwd\": \".\", \"timeout\": 180},\n"
      "  \"toolsets\": [\"web\", \"terminal\", \"file\", \"browser\"],\n"
      "  \"agent\": {\"max_turns\": 60, \"verbose\": false, \"system_prompt\": \"You are careful.\\n回答请使用简体中文。\\n\"},\n"
      "  \"mcp_servers\": {");
  const std::string tail = layout("\n  },\n  \"display\": {\"compact\": false, \"theme\": \"dark\", \"width\": null}\n}\n");
  std::size_t i = 0;
  for (; i < servers; ++i) {
    const std::string server = layout(json_server(i));
    if (out.size() + server.size() + tail.size() > size) break;
    out += server;
  }
  if (written) *written = i;
  return out + tail;
}

// The data of the JSON config of json_config(one_line, size) written as
// block YAML by our own emitter, as the merge writes a config back.  Each
// server is read from a small JSON text of its own, so that making the text
// costs little beside the read it stands for.
std::string block_config(bool one_line, std::size_t size) {
  std::size_t servers = 0;
  (void)json_config(one_line, size, std::size_t(-1), &servers);
  auto doc = kinst::read_yaml_document(json_config(false, kBound, 0));
  if (!doc) return {};
  kinst::YamlNode* all = nullptr;
  for (std::size_t e = 0; e < doc->root.entry_count(); ++e) {
    if (doc->root.key(e).text == "mcp_servers") all = &doc->root.value(e);
  }
  if (all == nullptr) return {};
  all->items.reserve(2 * servers);
  for (std::size_t i = 0; i < servers; ++i) {
    auto server = kinst::read_yaml_document("{" + json_server(i).substr(i ? 1 : 0) + "}");
    if (!server) return {};
    all->append(std::move(server->root.key(0)), std::move(server->root.value(0)));
  }
  return kinst::write_yaml_document(*doc, std::size_t(-1)).value_or("");
}

// JSON but for a comma after the last entry, which a YAML flow mapping
// allows: the JSON reading fails only at its end.
std::string json_with_trailing_comma() { return repeated("{\"model\":{},\n", "\"\":0,\n", 524285 * 6, "}"); }

// `count` %TAG directives, each with a handle of its own, then a document.
std::string tag_directives(std::size_t count, std::string_view document) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "%TAG !" + handle(i) + "! !\n";
  return out + "---\n" + std::string(document);
}

// `count` numbers as a flow sequence's lines, 20 a line, indented under a
// key at `indent` columns: "[\n  1, 1, ...,\n  1]".
std::string numbers(std::size_t count, std::size_t indent) {
  const std::string lead(indent + 2, ' ');
  std::string out = "[\n";
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 20 == 0) out += lead;
    out += i + 1 == count ? "1]\n" : (i % 20 == 19 ? "1,\n" : "1, ");
  }
  return out;
}

// `count` scalars, each with an anchor of its own (&a0, &a1, ...), as a flow
// sequence's lines, indented as `numbers`.
std::string anchored_numbers(std::size_t count, std::size_t indent) {
  const std::string lead(indent + 2, ' ');
  std::string out = "[\n";
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 10 == 0) out += lead;
    out += "&a" + std::to_string(i) + " 1";
    out += i + 1 == count ? "]\n" : (i % 10 == 9 ? ",\n" : ", ");
  }
  return out;
}

// `count` keys without a value ("k:"), one a line, at `indent` columns: the
// most nodes a text of that size can hold that block style writes back no
// larger.
std::string bare_keys(std::size_t count, std::size_t indent) {
  std::string out;
  const std::string line = std::string(indent, ' ') + "k:\n";
  out.reserve(count * line.size());
  for (std::size_t i = 0; i < count; ++i) out += line;
  return out;
}

struct Shape {
  const char* name;
  std::function<std::string()> text;
  bool merge = false;
  // Read with the byte bound lifted: the block layout of a JSON config near
  // the bound passes it, and the same data is what the row compares.
  bool past_bound = false;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"x: + 4 MiB [", [] { return repeated("x: ", "[", kBound - 3); }},
      {"x: + 4 MiB {", [] { return repeated("x: ", "{", kBound - 3); }},
      {"x: + 2 MiB [ + 2 MiB ]", [] { return repeated(repeated("x: ", "[", 2 * kMiB - 3), "]", 2 * kMiB); }},
      {"4 MiB [ at the root", [] { return repeated("", "[", kBound); }},
      {"x: + 1 MiB [", [] { return repeated("x: ", "[", kMiB); }},
      {"4 MiB of &a ", [] { return repeated("", "&a ", kBound); }},
      {"4 MiB of !a ", [] { return repeated("", "!a ", kBound); }},
      {"4 MiB of - 1 lines", [] { return repeated("", "- 1\n", kBound); }},
      {"ordinary config 4 MiB", [] { return ordinary_config(kBound); }},
      // As a Windows editor saves it: read with line feeds in place.
      {"ordinary config, CRLF", [] { return with_crlf(ordinary_config(kBound - kBound / 16)); }},
      // As some editors save it: read with a line feed appended.
      {"ordinary, no last break", [] { return ending_without_break(ordinary_config(kBound - 64)); }},
      // Further shapes of the same kinds.
      {"x: + 4 MiB of &a ", [] { return repeated("x: ", "&a ", kBound - 3); }},
      {"4 MiB of *a ", [] { return repeated("a: &a 1\n", "*a ", kBound - 8); }},
      {"4 MiB of [] ", [] { return repeated("", "[] ", kBound); }},
      {"- [1,1,...] one line", [] { return repeated("- [", "1,", kBound - 5, "1]"); }},
      {"- [11111,...] one line", [] { return repeated("- [", "11111,", kBound - 8, "1]"); }},
      {"x: [[1,1,...]] one line", [] { return repeated("x: [[", "1,", kBound - 8, "1]]"); }},
      {"- &a [ 1, 1 lines ]", [] { return repeated("- &a [\n", "  1, 1, 1, 1, 1, 1, 1, 1, 1, 1,\n", kBound - 12, "  1]\n"); }},
      {"x: [1,1,...] depth 1", [] { return repeated("x: [", "1,", kBound - 6, "1]"); }},
      {"x: [{},{},...]", [] { return repeated("x: [", "{},", kBound - 7, "{}]"); }},
      {"4 MiB of k: v lines", [] { return repeated("", "k: v\n", kBound); }},
      {"4 MiB of - {} lines", [] { return repeated("", "- {}\n", kBound); }},
      {"4 MiB of - *a lines", [] { return repeated("- &a 1\n", "- *a\n", kBound - 7); }},
      {"4 MiB of - &a 1 lines", [] { return repeated("", "- &a 1\n", kBound); }},
      // Directives: libfyaml compares each %TAG handle with every earlier
      // one, and looks each tag's handle up through them.
      {"40,000 %TAG lines", [] { return tag_directives(40000, "a: 1\n"); }},
      {"4 MiB of %TAG lines", [] { return tag_directives(kBound / 14, "a: 1\n"); }},
      {"5,000 %TAG + - !h!x a", [] {
         return repeated(tag_directives(5000, ""), "- !" + handle(4999) + "!x a\n", kBound - 5000 * 14);
       }},
      {"64 %TAG + - !h!x a", [] { return repeated(tag_directives(64, ""), "- !" + handle(63) + "!x a\n", kBound - 64 * 14); }},
      {"1 %TAG + - !a!x a", [] { return repeated(tag_directives(1, ""), "- !a!x a\n", kBound - 14); }},
      {"merge: ordinary config", [] { return ordinary_config(kBound); }, true},
      {"merge: ordinary, CRLF", [] { return with_crlf(ordinary_config(kBound - kBound / 16)); }, true},
      {"merge: ordinary, no last break", [] { return ending_without_break(ordinary_config(kBound - 64)); }, true},
      {"merge: 4 MiB of kN: v", [] { return many_keys(kBound); }, true},
      {"merge: x: + - 12 lines", [] { return repeated("x:\n", "- 12\n", kBound - 3); }, true},
      {"merge: the same + alias", [] { return repeated("a: &a 1\nb: *a\nx:\n", "- 12\n", kBound - 20); }, true},
      {"merge: x: 98 [ + a, lines", deep_entries, true},
      {"merge: &a a, lines", [] { return entries_with_properties([](std::size_t) { return "&a"; }); }, true},
      {"merge: &aN a, lines",
       [] { return entries_with_properties([](std::size_t i) { return "&a" + std::to_string(i); }); }, true},
      {"merge: !t a, lines", [] { return entries_with_properties([](std::size_t) { return "!t"; }); }, true},
      // Written by a program as JSON, all on one line or indented.
      {"[1,1,...] JSON one line", [] { return repeated("[", "1,", kBound - 3, "1]"); }},
      {"{\"a\":1,...} JSON one line", [] { return repeated("{", "\"a\":1,", kBound - 8, "\"a\":1}"); }},
      {"merge: json 1,200 servers", [] { return json_config(true, kBound, 1200); }, true},
      {"merge: json one line 1 MiB", [] { return json_config(true, kMiB); }, true},
      {"merge: json one line 4 MiB", [] { return json_config(true, kBound); }, true},
      {"merge: json indented 4 MiB", [] { return json_config(false, kBound); }, true},
      {"merge: 40,000 %TAG lines", [] { return tag_directives(40000, "a: 1\n"); }, true},
      // Aliases of what the merge changes: `model` (or the root, or an owned
      // key's value) anchored and aliased, whose aliases must read it as it
      // was.  A million numbers in it make a copy past the node bound; 250,000
      // keys with no value, a copy within it whose text is within the write
      // bound (near the largest such), 300,000 one past the node bound.
      {"alias: model &m, x: *m", [] { return "model: &m\n  l: " + numbers(1000000, 2) + "x: *m\n"; }, true},
      {"alias: model &m, 300k k:", [] { return "model: &m\n" + bare_keys(300000, 2) + "x: *m\n"; }, true},
      {"alias: model &m, 250k k:", [] { return "model: &m\n" + bare_keys(250000, 2) + "x: *m\n"; }, true},
      {"alias: model &m, 3 aliases", [] { return "model: &m\n" + bare_keys(250000, 2) + "x: *m\ny: [*m, *m]\n"; },
       true},
      {"alias: x: *m before model", [] { return "x: &m\n  l: " + numbers(1000000, 2) + "model: *m\n"; }, true},
      {"alias: x: *m before, 250k", [] { return "x: &m\n" + bare_keys(250000, 2) + "model: *m\n"; }, true},
      {"alias: root &r, x: *r", [] { return "--- &r\nl: " + numbers(1000000, 0) + "x: *r\n"; }, true},
      {"alias: root &r, 250k k:", [] { return "--- &r\n" + bare_keys(250000, 0) + "x: *r\n"; }, true},
      {"alias: root &r, model: *r", [] { return "--- &r\n" + bare_keys(250000, 0) + "model: *r\n"; }, true},
      {"alias: model &m, &l inside", [] { return "model: &m\n  l: &l\n" + bare_keys(450000, 4) + "x: *m\ny: *l\n"; },
       true},
      {"alias: model, &l inside", [] { return "model:\n  l: &l\n" + bare_keys(450000, 4) + "x: *l\n"; }, true},
      {"alias: *m before, &l in it", [] { return "x: &m\n  l: &l\n" + bare_keys(450000, 4) + "model: *m\n"; }, true},
      {"alias: provider &p, x: *p", [] { return "model:\n  provider: &p " + numbers(1000000, 2) + "x: *p\n"; }, true},
      {"alias: provider &p, 450k", [] { return "model:\n  provider: &p\n" + bare_keys(450000, 4) + "x: *p\n"; },
       true},
      {"alias: model &m, &aN in it", [] { return "model: &m\n  l: " + anchored_numbers(300000, 2) + "x: *m\n"; },
       true},
      {"alias: key *k, model &m", [] { return "k: &k model\n*k : &m\n" + bare_keys(250000, 2) + "x: *m\n"; }, true},
      // A config written as JSON by a program, on one line or indented,
      // beside the same data written as block YAML (as the merge writes it
      // back); and a JSON text with a trailing comma.
      {"json one line 1 MiB", [] { return json_config(true, kMiB); }},
      {"json one line 2 MiB", [] { return json_config(true, 2 * kMiB); }},
      {"json one line 3 MiB", [] { return json_config(true, 3 * kMiB); }},
      {"json one line 4 MiB", [] { return json_config(true, kBound); }},
      {"json indented 4 MiB", [] { return json_config(false, kBound); }},
      {"block of one line 1 MiB", [] { return block_config(true, kMiB); }, false, true},
      {"block of one line 2 MiB", [] { return block_config(true, 2 * kMiB); }, false, true},
      {"block of one line 3 MiB", [] { return block_config(true, 3 * kMiB); }, false, true},
      {"block of one line 4 MiB", [] { return block_config(true, kBound); }, false, true},
      {"block of indented 4 MiB", [] { return block_config(false, kBound); }, false, true},
      {"json with ,} 3 MiB", json_with_trailing_comma},
      {"merge: json one line 2 MiB", [] { return json_config(true, 2 * kMiB); }, true},
      {"merge: json one line 3 MiB", [] { return json_config(true, 3 * kMiB); }, true},
      {"merge: block of 1 MiB", [] { return block_config(true, kMiB); }, true},
      {"merge: block of 2 MiB", [] { return block_config(true, 2 * kMiB); }, true},
      {"merge: json with ,} 3 MiB", json_with_trailing_comma, true},
      // Many collections of a few thousand items, each gathered on the
      // builder's shared stack and moved into a vector of its size when it
      // closes.
      {"500 lines of - [1,...2,000]", [] {
         const std::string line = "- [" + repeated("", "1,", 2 * 1999) + "1]\n";
         return repeated("", line, 500 * line.size());
       }},
  };
  return all;
}

// In the child: reads (or merges) the shape's text.
ChildReport run_shape(const Shape& shape) {
  const std::string text = shape.text();
  std::string result;
  const auto t0 = Clock::now();
  if (shape.merge) {
    const auto request = kinst::bench::bench_request<kinst::HermesInstallRequest>("hermes");
    auto merged = kinst::hermes::merge_hermes_config(text, request);
    if (merged) {
      // A text past the write bound is refused by the write that follows.
      char size[32];
      std::snprintf(size, sizeof size, "merged, %.1f MiB", static_cast<double>(merged->size()) / kMiB);
      result = size;
    } else {
      const std::string& message = merged.error().message;
      result = message == kinst::hermes::kHermesConfigUnparsableMessage ? "refused (unparsable)"
               : message == kinst::general_config_texts(kinst::hermes::kHermesConfigLabel).replace_failed
                   ? "refused (write bound)"
               : message == kinst::hermes::kHermesConfigWriteMessage ? "refused (unwritable)"
                                                                      : "refused (other)";
    }
  } else {
    kinst::YamlLimits limits;
    if (shape.past_bound) limits.max_bytes = text.size();
    auto doc = kinst::read_yaml_document(text, limits);
    result = doc                                             ? "read"
             : doc.error() == kinst::YamlReadError::TooLarge ? "refused (too large)"
             : doc.error() == kinst::YamlReadError::Invalid  ? "refused (invalid)"
                                                             : "refused (documents)";
  }
  ChildReport report;
  report.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  report.bytes = text.size();
  std::snprintf(report.outcome, sizeof report.outcome, "%s", result.c_str());
  return report;
}

// Runs the shape in a child of its own (a read that does not end is ended,
// and reported as such); prints its line of the table.
bool measure(std::size_t index) {
  const Shape& shape = shapes()[index];
  const Measured m = in_child(index, kTimeLimitSeconds);
  if (m.timed_out) {
    std::printf("%-26s %9s  %-20s %8s %6s > %u s\n", shape.name, "", "not ended", "", "", kTimeLimitSeconds);
    return true;
  }
  if (!m.ok) {
    std::printf("%-26s  %s\n", shape.name, m.report.outcome);
    return false;
  }
  std::printf("%-26s %9zu  %-20s %8.1f MiB %8.2f s %8.2f s\n", shape.name, m.report.bytes, m.report.outcome,
              m.peak_mb, m.report.wall_ms / 1000.0, m.cpu_ms / 1000.0);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto piece = kinst::bench::child_piece(argc, argv)) {
    kinst::bench::report_and_exit(*piece < shapes().size() ? run_shape(shapes()[*piece]) : ChildReport{});
  }
  const std::vector<std::string> args = kinst::bench::bench_arguments(argc, argv);
  // A piece past the shapes does nothing: the bench's own floor.
  const Measured floor = in_child(shapes().size(), kTimeLimitSeconds);
  std::printf("Peak: the child's own (maximum resident set, or working set); the floor, a child that reads nothing, "
              "is %.1f MiB.\n\n", floor.peak_mb);
  std::printf("%-26s %9s  %-20s %11s %10s %10s\n", "shape", "bytes", "result", "peak", "time", "cpu");
  bool ok = true;
  for (std::size_t index = 0; index < shapes().size(); ++index) {
    bool chosen = args.size() == 1;
    for (std::size_t i = 1; i < args.size(); ++i) chosen = chosen || shapes()[index].name == args[i];
    if (chosen) ok = measure(index) && ok;
  }
  return ok ? 0 : 1;
}
