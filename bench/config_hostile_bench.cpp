// What a hostile kestrune.json or config.toml just under the read bound costs
// the install that reads it: each text goes through the step of the install
// that reads that file (kestrune.json: the command's read and its config
// stage; config.toml: the Codex config stage's read, merge and write), so
// the limits in front of the readers count, and so does the bound of the
// writers, whose text can be far larger than the file read.  Every shape runs in a child
// process of its own, so its peak memory (maximum resident set or working
// set) is its own; the time is the step's wall time, plus the child's
// processor time.  An ordinary file of each kind grown to the bound is the
// yardstick.
// Usage: config_hostile_bench [folder] [name-part...]
//   folder: where the files go (default: the system's temporary folder);
//   name-parts: run only the shapes whose name holds one of them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_request.h"
#include "child_measure.h"
#include "installer/codex/config_toml.h"
#include "installer/config/config_files.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/config_stage.h"
#include "installer/kestrune/gateway_token.h"
#include "support/toml_nesting.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kinst::bench::ChildReport;
using kinst::bench::in_child;
using kinst::bench::Measured;

namespace {

constexpr std::size_t kBound = kinst::kConfigMaxBytes;
constexpr unsigned kTimeLimitSeconds = 120;

// `prefix`, then `unit(i)` for i = 0, 1, ... as long as the text with
// `suffix(count)` after it stays within the read bound.
std::string fill(std::string_view prefix, const std::function<std::string(std::size_t)>& unit,
                 const std::function<std::string(std::size_t)>& suffix = [](std::size_t) { return std::string(); }) {
  std::string out(prefix);
  out.reserve(kBound);
  std::size_t count = 0;
  for (std::string next = unit(0); out.size() + next.size() + suffix(count + 1).size() <= kBound;
       next = unit(++count)) {
    out += next;
  }
  return out + suffix(count);
}

// The same with one unit over and over; `spare` bytes of the bound left free.
std::string fill(std::string_view prefix, std::string_view unit, std::string_view suffix = {}, std::size_t spare = 0) {
  std::string out = fill(prefix, [&](std::size_t) { return std::string(unit); },
                         [&](std::size_t) { return std::string(suffix) + std::string(spare, ' '); });
  out.resize(out.size() - spare);
  return out;
}

std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// A hand-kept kestrune.json grown large: many providers with model lists,
// comments, unquoted names, trailing commas, a little non-ASCII text.
std::string ordinary_kestrune_json() {
  const std::string head = "// kestrune settings\n{\n  gateway: {port: 18789, bind: 'loopback'},\n  models: {providers: {\n";
  const std::string tail = "  }},\n  agents: {defaults: {workspace: '~/work'}},\n}\n";
  return fill(
      head,
      [](std::size_t p) {
        std::string out = "    provider" + std::to_string(p) + ": {\n      baseUrl: 'https://p" + std::to_string(p) +
                          ".example/v1', apiKey: 'sk-" + std::string(40, 'k') +
                          "',\n      api: 'openai-completions',\n      models: [\n";
        for (int m = 0; m < 12; ++m) {
          out += "        {id: 'model-" + std::to_string(m) + "', name: \"模型 " + std::to_string(m) +
                 "\", contextWindow: 128000, maxTokens: 8192, cost: {input: 0.15, output: 0.6}, reasoning: false,},\n";
        }
        return out + "      ],\n    },\n";
      },
      [&](std::size_t) { return tail; });
}

// A hand-kept config.toml grown large: providers, profiles and tool servers
// with comments, inline tables, arrays and a little non-ASCII text.
std::string ordinary_config_toml() {
  const std::string head =
      "# Codex settings\nmodel = \"gpt-5\"\nmodel_provider = \"openai\"\napproval_policy = \"on-request\"\n"
      "sandbox_mode = \"workspace-write\"\n\n[history]\npersistence = \"save-all\"\nmax_bytes = 10485760\n\n";
  return fill(head, [](std::size_t i) {
    const std::string n = std::to_string(i);
    return "[model_providers.p" + n + "]\nname = \"Provider " + n + "\"\nbase_url = \"https://p" + n +
           ".example/v1\"\nenv_key = \"P" + n + "_API_KEY\"\nwire_api = \"chat\"\n" +
           "query_params = { api-version = \"2025-04-01\" }\nrequest_max_retries = 4\n\n" +
           "# 配置 " + n + "\n[profiles.p" + n + "]\nmodel = 'model-" + n + "'\nmodel_provider = \"p" + n +
           "\"\nmodel_reasoning_effort = \"high\"\n" +
           "sandbox_workspace_write = { network_access = false, writable_roots = [\"/tmp/a\", \"/tmp/b\"] }\n\n" +
           "[mcp_servers.s" + n + "]\ncommand = \"npx\"\nargs = [\"-y\", \"@example/server-" + n +
           "\", \"--port\", \"80" + n + "\"]\nenv = { TOKEN_FILE = \"~/.tokens/s" + n + "\", LANG = \"zh_CN.UTF-8\" }\n" +
           "startup_timeout_sec = 20.5\nenabled = true\n\n";
  });
}

// A table whose name is a million letters, then `lines` dotted keys in it,
// each a table of its own.
std::string long_table_name(std::size_t lines) {
  std::string text = "[" + std::string(1'000'000, 'a') + "]\n";
  for (std::size_t i = 0; i < lines; ++i) text += "k" + std::to_string(i) + ".x=1\n";
  return text;
}

// {a: [[[...[unit unit ...]...]]], gateway: {}}: short elements 250 levels down.
std::string deep_array(std::string_view unit) {
  const std::size_t depth = 250;
  const std::string last(unit.substr(0, unit.size() - 1));
  return fill("{gateway: {}, a:" + std::string(depth, '['), unit, last + std::string(depth, ']') + "}");
}

// Kestrune: the file as the command found it; KestruneRewritten: another
// program (npm, the agent's tool) rewrote it between the command's read
// and its config stage, which then reads and parses it anew.
// KestruneToken: the dashboard address's token written into the file;
// KestrunePort: the gateway's port rewritten in it (the other two writers of
// kestrune.json).
enum class Reader { Kestrune, KestruneRewritten, KestruneToken, KestrunePort, Codex };

struct Shape {
  Reader reader;
  const char* name;
  std::function<std::string()> text;
};

std::vector<Shape> shapes() {
  using R = Reader;
  const auto numbered = [](std::string_view before, std::string_view after) {
    return [before, after](std::size_t i) { return std::string(before) + std::to_string(i) + std::string(after); };
  };
  return {
      {R::Codex, "toml: a = [ x 4 MiB", [] { return fill("a = ", "["); }},
      {R::Codex, "toml: a = [1,1,...]", [] { return fill("a = [", "1,", "1]\n"); }},
      {R::Codex, "toml: a = [[],[],...]", [] { return fill("a = [", "[],", "[]]\n"); }},
      {R::Codex, "toml: one dotted key a.a.a... = 1", [] { return fill("a", ".a", " = 1\n"); }},
      {R::Codex, "toml: dotted keys kN.a(x100) = 1", [numbered] { return fill("", numbered("k", repeat(".a", 100) + "=1\n")); }},
      {R::Codex, "toml: headers [tN.a(x100)]", [numbered] { return fill("", numbered("[t", repeat(".a", 100) + "]\n")); }},
      {R::Codex, "toml: kN.a(x100) = 1 up to the node bound",
       [numbered] {
         // 100 tables and a value a line.
         std::string text;
         for (std::size_t i = 0; i < kinst::kTomlMaxNodes / 101; ++i) text += numbered("k", repeat(".a", 100) + "=1\n")(i);
         return text;
       }},
      {R::Codex, "toml: many keys kN = 1", [numbered] { return fill("", numbered("k", "=1\n")); }},
      {R::Codex, "toml: tiny tables [tN]", [numbered] { return fill("", numbered("[t", "]\n")); }},
      {R::Codex, "toml: array of tables [[a]]", [] { return fill("", "[[a]]\n"); }},
      {R::Codex, "toml: inline tables {a={a={...}}}",
       [] {
         const std::size_t n = (kBound - 8) / 4;
         return "a = " + repeat("{a=", n) + "1" + repeat("}", n) + "\n";
       }},
      {R::Codex, "toml: array of inline tables [{},...]", [] { return fill("a = [", "{},", "{}]\n"); }},
      {R::Codex, "toml: array of inline tables [{a=1},...]", [] { return fill("a = [", "{a=1},", "{a=1}]\n"); }},
      {R::Codex, "toml: string of \\u00e9 escapes", [] { return fill("a = \"", "\\u00e9", "\"\n"); }},
      {R::Codex, "toml: string of \\n escapes", [] { return fill("a = \"", "\\n", "\"\n"); }},
      {R::Codex, "toml: a number of 4 MiB digits", [] { return fill("a = 0.", "1", "\n"); }},
      {R::Codex, "toml: ordinary 4 MiB config.toml", ordinary_config_toml},
      // Every header below a table repeats its whole name.
      {R::Codex, "toml: [a x 1M] then kN.x=1 x 300", [] { return long_table_name(300); }},
      {R::Codex, "toml: [a x 1M] then kN.x=1 x 1000", [] { return long_table_name(1000); }},
      // One header: the name of every level on the way down to it.
      {R::Codex, "toml: one header [a x 4M .a x 250]",
       [] { return "[" + std::string(kBound - 2000, 'a') + repeat(".a", 250) + "]\nx=1\n"; }},

      {R::Kestrune, "json5: [ x 4 MiB", [] { return fill("", "["); }},
      {R::Kestrune, "json5: {\"a\": x 4 MiB", [] { return fill("", "{\"a\":"); }},
      {R::Kestrune, "json5: {a:[1,1,...]}", [] { return fill("{a:[", "1,", "1]}"); }},
      {R::Kestrune, "json5: {a:[[],[],...]}", [] { return fill("{a:[", "[],", "[]]}"); }},
      {R::Kestrune, "json5: {a:[{},{},...]}", [] { return fill("{a:[", "{},", "{}]}"); }},
      {R::KestruneRewritten, "json5: {a:[{},{},...]} rewritten meanwhile", [] { return fill("{a:[", "{},", "{}]}", 1); }},
      {R::Kestrune, "json5: many keys {kN:1,...}", [numbered] { return fill("{", numbered("k", ":1,"), [](std::size_t) { return "}"; }); }},
      {R::Kestrune, "json5: one key again {a:1,a:1,...}", [] { return fill("{", "a:1,", "a:1}"); }},
      {R::Kestrune, "json5: a number of 4 MiB digits", [] { return fill("{a:0.", "1", "}"); }},
      {R::Kestrune, "json5: hex number of 4 MiB digits", [] { return fill("{a:0x", "f", "}"); }},
      {R::Kestrune, "json5: string of \\u00e9 escapes", [] { return fill("{a:\"", "\\u00e9", "\"}"); }},
      {R::Kestrune, "json5: string of \\n escapes", [] { return fill("{a:\"", "\\n", "\"}"); }},
      {R::Kestrune, "json5: // comments", [] { return fill("", "//c\n", "{}"); }},
      {R::Kestrune, "json5: /**/ comments", [] { return fill("{", "/**/", "}"); }},
      {R::Kestrune, "json5: ordinary 4 MiB kestrune.json", ordinary_kestrune_json},
      // Each element on a line of its own, indented by its depth.
      {R::Kestrune, "json5: [1,1,...] 250 deep", [] { return deep_array("1,"); }},
      {R::Kestrune, "json5: [{},{},...] 250 deep", [] { return deep_array("{},"); }},
      {R::KestruneToken, "json5: [1,1,...] 250 deep, token", [] { return deep_array("1,"); }},
      {R::KestrunePort, "json5: [1,1,...] 250 deep, port", [] { return deep_array("1,"); }},
  };
}

// The install's steps on the file: "written", or the refusal's message.
std::string run_reader(Reader reader, const fs::path& file) {
  std::expected<void, kinst::InstallError> outcome;
  if (reader == Reader::KestruneToken) {
    auto url = kinst::kestrune::resolve_dashboard_url(file);
    if (!url) outcome = std::unexpected(url.error());
  } else if (reader == Reader::KestrunePort) {
    // As the gateway's retry on another port does it.
    auto text = kinst::read_config_text(file);
    auto moved = kinst::kestrune::set_gateway_port(text.value(), 18791);
    if (!moved) {
      outcome = std::unexpected(moved.error());
    } else {
      text = {};
      outcome = kinst::write_kestrune_config(file, *moved);
    }
  } else if (reader != Reader::Codex) {
    // The command reads the file at its start; its config stage looks again
    // (unchanged: no second parse), merges and writes.
    auto existing = kinst::kestrune::load_kestrune_config(file);
    if (reader == Reader::KestruneRewritten) std::ofstream(file, std::ios::binary | std::ios::app) << ' ';
    existing = kinst::kestrune::reload_kestrune_config(file, std::move(existing));
    auto written =
        kinst::kestrune::write_installed_kestrune_config(
        file, std::move(existing), kinst::bench::bench_request<kinst::KestruneInstallRequest>("kestrune"), 18790);
    if (!written) outcome = std::unexpected(written.error());
  } else {
    const auto request = kinst::bench::bench_request<kinst::CodexInstallRequest>("codex");
    outcome = kinst::merge_into_config(file, kinst::codex::kCodexConfigLabel,
                                       kinst::codex::kCodexConfigReadFailedMessage,
                                       [&](const std::optional<std::string>& existing) {
                                         return kinst::codex::merge_codex_config(
                                             existing ? std::optional<std::string_view>(*existing) : std::nullopt,
                                             request);
                                       });
  }
  return outcome ? std::string("written") : "refused: " + outcome.error().message;
}

// Where the file of a shape goes.
fs::path shape_file(const fs::path& folder, Reader reader) {
  return reader == Reader::Codex ? folder / ".codex" / "config.toml" : folder / ".kestrune" / "kestrune.json";
}

// In the child: the install's steps on the file the parent wrote.
[[noreturn]] void run_piece(std::size_t piece, const fs::path& folder) {
  ChildReport report;
  if (const std::vector<Shape> all = shapes(); piece < all.size()) {
    const auto t0 = Clock::now();
    const Reader reader = all[piece].reader;
    const std::string outcome = run_reader(reader, shape_file(folder, reader));
    report.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::snprintf(report.outcome, sizeof report.outcome, "%s", outcome.c_str());
  }
  kinst::bench::report_and_exit(report);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = kinst::bench::bench_arguments(argc, argv);
  fs::path base = fs::temp_directory_path();
  std::vector<std::string> filters;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i == 1 && fs::is_directory(args[i])) {
      base = args[i];
    } else {
      filters.push_back(args[i]);
    }
  }
  const fs::path folder = base / "kinst-config-hostile-bench";
  if (const auto piece = kinst::bench::child_piece(argc, argv)) run_piece(*piece, folder);
  const std::vector<std::string> passed_on(args.begin() + 1, args.end());
  fs::remove_all(folder);

  // A piece past the shapes does nothing: the bench's own floor.
  const std::vector<Shape> all = shapes();
  const Measured floor = in_child(all.size(), kTimeLimitSeconds, passed_on);
  std::printf("Hostile configuration files through the install's reading steps (read bound %zu bytes).\n", kBound);
  std::printf("Peak: the child's maximum resident set (working set); the bench's own floor is %.1f MB.\n\n",
              floor.peak_mb);
  std::printf("%-42s %9s %9s %9s %9s  %s\n", "shape", "bytes", "peak MB", "wall ms", "cpu ms", "outcome");
  int failures = 0;
  for (std::size_t index = 0; index < all.size(); ++index) {
    const Shape& shape = all[index];
    const std::string_view name = shape.name;
    if (!filters.empty() &&
        std::none_of(filters.begin(), filters.end(), [&](const std::string& f) { return name.find(f) != name.npos; })) {
      continue;
    }
    const fs::path file = shape_file(folder, shape.reader);
    fs::remove_all(folder);
    fs::create_directories(file.parent_path());
    std::size_t bytes = 0;
    {
      const std::string text = shape.text();
      bytes = text.size();
      if (bytes > kBound) {
        std::fprintf(stderr, "%s: %zu bytes is past the bound\n", shape.name, bytes);
        return 1;
      }
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    const Measured m = in_child(index, kTimeLimitSeconds, passed_on);
    if (!m.ok) ++failures;
    const char* outcome = m.timed_out ? "not ended" : m.report.outcome;
    std::printf("%-42s %9zu %9.1f %9.0f %9.0f  %s\n", shape.name, bytes, m.peak_mb, m.report.wall_ms, m.cpu_ms,
                outcome);
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
