// Throughput of output masking and cutting, the cost of masking one kept
// head of a child's output by value with keys whose escaped spellings may
// start anywhere, and the cost of one trivial child through run_command.
// Usage: runner_bench [program-for-children]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "install_types.h"
#include "process/redact.h"
#include "process/runner.h"
#include "process/secret_mask.h"
#include "support/json.h"
#include "support/text_encoding.h"
#include "support/utf8_lossy.h"

using Clock = std::chrono::steady_clock;

namespace {

// Tool output as npm and git write it, with a secret now and then.
std::string sample_output(std::size_t size) {
  const std::string lines[] = {
      "npm http fetch GET 200 https://registry.example.org/@scope%2fpkg 12ms (cache revalidated)\n",
      "npm verb headers {\"authorization\":\"Bearer abcdef0123456789\",\"accept\":\"*/*\"}\n",
      "remote: Counting objects: 100% (42/42), done. api_key=0123456789abcdef\n",
      "fatal: unable to access 'https://user:secret@git.example.org/repo.git/': timeout\n",
      "进度：已下载 512 KiB，剩余 3 秒；monkey business as usual\n",
  };
  std::string out;
  out.reserve(size + 256);
  for (std::size_t i = 0; out.size() < size; ++i) out += lines[i % 5];
  out.resize(size);
  return out;
}

// A key with characters that tools escape: a quote, a space, "+", "/" and
// a letter beyond ASCII.
constexpr const char* kEscapableKey = "sk-e2e+Rk 9f3a/1c7é5b2d\"4e1";

// Tool output with the key in five spellings, one every ~700 bytes: as
// given, in JSON, in JSON inside JSON, percent-encoded, and in the base64 of
// "user:key".
std::string dense_output(std::size_t size) {
  const std::string key = kEscapableKey;
  const std::string json = kinst::Json(key).dump();
  const std::string spellings[] = {
      "npm error 401 for key " + key + "\n",
      "npm verb body {\"apiKey\":" + json + "}\n",
      "npm verb event {\"body\":" + kinst::Json("{\"apiKey\":" + json + "}").dump() + "}\n",
      "npm http fetch POST https://registry.example.org/-/v1/login?key=" + kinst::percent_encode(key) + "\n",
      "npm verb headers {\"authorization\":\"Basic " + kinst::base64_encode("user:" + key) + "\"}\n",
  };
  const std::string filler = sample_output(640);
  std::string out;
  out.reserve(size + 1024);
  for (std::size_t i = 0; out.size() < size; ++i) {
    out += filler;
    out += spellings[i % 5];
  }
  out.resize(size);
  return out;
}

// Without a held secret, as for commands that were handed none; with one, as
// for an installation, whose key is also masked by value in all its spellings.
// A key with characters that tools escape is also looked for escaped; one
// that begins with such a character is looked for at every backslash and "%".
// The same with output dense with the key's spellings.
void bench_masking() {
  const std::string text = sample_output(64u << 20);
  const std::string dense = dense_output(64u << 20);
  struct Held {
    const char* label;
    const char* key;
    const std::string& text;
  };
  const Held cases[] = {
      {"", nullptr, text},
      {"mask key+", "sk-live-4f9a1c2e8b7d6a5f3e2c1b0a", text},
      {"mask key with +/+", "sk-e2e+Rk/9f3a1c7e5b2d", text},
      {"mask key opening with /+", "/e2e+Rk/9f3a1c7e5b2d", text},
      {"mask key in five spellings every ~700 bytes+", kEscapableKey, dense},
  };
  for (const Held& held : cases) {
    kinst::SecretMask secrets;
    if (held.key != nullptr) secrets.add(held.key);
    const auto t0 = Clock::now();
    std::string decoded = kinst::decode_utf8_lossy(held.text);
    if (held.key != nullptr) decoded = secrets.apply(std::move(decoded));
    const std::string cleaned = kinst::truncate_command_output(kinst::redact_command_output(decoded));
    const auto t1 = Clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    std::printf("decode+%sredact+truncate 64 MiB: %.1f ms, %.0f MB/s (kept %zu bytes)\n", held.label, seconds * 1e3,
                (64.0 * 1024 * 1024 / 1e6) / seconds, cleaned.size());
  }
}

// A text of `size` bytes made of `piece` over and over.
std::string repeated(std::string_view piece, std::size_t size) {
  std::string out;
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

// One kept head (64 KiB) masked by value: ordinary keys in tool output, and
// keys made of characters that have escaped forms in heads full of those
// forms, where a spelling may start at every place and read on far (or
// fail just past its first bytes).  The long keys are as long as a command
// takes one (a longer one is masked only as it stands).  The best of several
// runs; a run that takes seconds is not repeated.
void bench_heads() {
  constexpr std::size_t kHead = 64 * 1024;
  std::string pairs;
  for (int i = 0; i < 1000; ++i) pairs += "\"x";
  struct Head {
    const char* label;
    std::string key;
    std::string head;
  };
  const Head heads[] = {
      {"key sk-live-..., tool output", "sk-live-4f9a1c2e8b7d6a5f3e2c1b0a", sample_output(kHead)},
      {"key sk-e2e+Rk/..., tool output", "sk-e2e+Rk/9f3a1c7e5b2d", sample_output(kHead)},
      {"key /e2e+Rk/..., tool output", "/e2e+Rk/9f3a1c7e5b2d", sample_output(kHead)},
      {"key 2,000 '\"' then 'x', head of '\"'", std::string(2000, '"') + "x", std::string(kHead, '"')},
      {"key 2,000 '\"' then 'x', head of '\\\"'", std::string(2000, '"') + "x", repeated("\\\"", kHead)},
      {"key 8,191 '\\' then 'x', head of '\\'", std::string(kinst::kLongestSecret - 1, '\\') + "x",
       std::string(kHead, '\\')},
      {"key 2,000 '%' then 'x', head of '%25'", std::string(2000, '%') + "x", repeated("%25", kHead)},
      {"key 1,000 '\"x', head of '\"x'", pairs, repeated("\"x", kHead)},
      {"key 1,000 '\"x', head of '\\\"x'", pairs, repeated("\\\"x", kHead)},
      {"key 8,192 'é', head of 'é'", repeated("é", 2 * kinst::kLongestSecret), repeated("é", kHead)},
      // Three bytes of the key at every place of the head, then a miss: each
      // place is compared on its own.
      {"key '\"\"\"x' then 100 'a', head of '%22'", "\"\"\"x" + std::string(100, 'a'), repeated("%22", kHead)},
      // Keys whose base64 is periodic, in heads of that period: a spelling
      // begins at every place (or every fourth), all in one word, and the
      // head ends inside one.
      {"key 8 'U', head of 'V'", std::string(8, 'U'), std::string(kHead, 'V')},
      {"key 32 'U', head of 'V'", std::string(32, 'U'), std::string(kHead, 'V')},
      {"key 8,192 'U', head of 'V'", std::string(kinst::kLongestSecret, 'U'), std::string(kHead, 'V')},
      // One word and no spelling: each place is compared far before a miss.
      {"key 8,192 'U', head of 8,000 'V' then 'W'", std::string(kinst::kLongestSecret, 'U'),
       repeated(std::string(8000, 'V') + "W", kHead)},
      {"key 10 '1', head of 'MTEx'", std::string(10, '1'), repeated("MTEx", kHead)},
      {"key 8,192 '1', head of 'MTEx'", std::string(kinst::kLongestSecret, '1'), repeated("MTEx", kHead)},
      {"key 8 '?', head of 'Pz8/'", std::string(8, '?'), repeated("Pz8/", kHead)},
  };
  for (const Head& h : heads) {
    kinst::SecretMask secrets;
    secrets.add(h.key);
    double best = 1e9;
    double spent = 0;
    std::size_t kept = 0;
    for (int run = 0; run < 200 && spent < 0.5; ++run) {
      const auto t0 = Clock::now();
      kept = secrets.apply_to_head(h.head).size();
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      best = std::min(best, seconds);
      spent += seconds;
    }
    std::printf("mask head 64 KiB, %s: %.3f ms, %.1f MB/s (kept %zu bytes)\n", h.label, best * 1e3,
                (kHead / 1e6) / best, kept);
  }
}

int bench_children(const std::string& program) {
  kinst::Env env = kinst::Env::capture();
  env.set("KINST_STANDIN_SCENARIO", "/nonexistent/scenario.json");
  constexpr int kChildren = 200;
  int failures = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < kChildren; ++i) {
    auto out = kinst::run_command(program, {}, std::chrono::seconds(30), env);
    if (!out || !out->success) ++failures;
  }
  const auto t1 = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  std::printf("%d children through run_command (%s): %.2f ms per child, %d failed\n", kChildren, program.c_str(),
              ms / kChildren, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bench_masking();
  bench_heads();
  return bench_children(argc > 1 ? argv[1] : "/bin/true");
}
