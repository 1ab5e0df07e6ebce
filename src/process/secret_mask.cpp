#include "process/secret_mask.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "support/text_encoding.h"
#include "support/unicode_space.h"

namespace kinst {

namespace {

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The same percent-encoding with small hex digits, as some tools write it.
std::string lower_hex(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    for (std::size_t j = i + 1; j <= i + 2; ++j) {
      if (text[j] >= 'A' && text[j] <= 'F') text[j] = static_cast<char>(text[j] - 'A' + 'a');
    }
  }
  return text;
}

struct Stretch {
  std::size_t begin;
  std::size_t end;
};

}  // namespace

void SecretMask::add_spelling(std::string text, bool inside_base64) {
  if (text.size() < kSecretMaskFloor) return;
  Spelling spelling{std::move(text), inside_base64};
  if (std::find(spellings_.begin(), spellings_.end(), spelling) == spellings_.end()) {
    spellings_.push_back(std::move(spelling));
  }
}

void SecretMask::add(std::string_view secret) {
  const std::string_view trimmed = trim_unicode_space(secret);
  if (trimmed.size() < kSecretMaskFloor) return;
  for (const std::string_view form : {trimmed, secret}) {
    add_spelling(std::string(form), false);
    // JSON writers escape quotes, backslashes and controls; some also write
    // everything beyond ASCII as \u escapes.
    for (const bool ascii : {false, true}) {
      std::string json = Json(std::string(form)).dump(-1, ' ', ascii, Json::error_handler_t::replace);
      add_spelling(json.substr(1, json.size() - 2), false);
    }
    const std::string percent = percent_encode(form);
    add_spelling(lower_hex(percent), false);
    add_spelling(percent, false);
  }
  // In the base64 of "user:secret" (or "secret:..."), the secret's bytes
  // start at any of three places in a three-byte group.  For each, the whole
  // groups that hold only the secret's bytes encode to a fixed text.
  for (std::size_t skip = 0; skip < 3; ++skip) {
    const std::string_view rest = trimmed.substr(skip);
    const std::string core = base64_encode(rest.substr(0, rest.size() / 3 * 3));
    add_spelling(core, true);
  }
}

std::string SecretMask::apply(std::string_view text) const {
  std::vector<Stretch> found;
  for (const Spelling& spelling : spellings_) {
    if (spelling.text.size() > text.size()) continue;
    const std::boyer_moore_horspool_searcher searcher(spelling.text.begin(), spelling.text.end());
    auto from = text.begin();
    while (true) {
      const auto hit = std::search(from, text.end(), searcher);
      if (hit == text.end()) break;
      std::size_t begin = static_cast<std::size_t>(hit - text.begin());
      std::size_t end = begin + spelling.text.size();
      if (spelling.inside_base64) {
        while (begin > 0 && is_base64_char(text[begin - 1])) --begin;
        while (end < text.size() && is_base64_char(text[end])) ++end;
        while (end < text.size() && text[end] == '=') ++end;
      }
      found.push_back({begin, end});
      // Occurrences may overlap ("abab" twice in "ababab"): the next one is
      // looked for right after this one's start, or its tail would stay.
      from = hit + 1;
    }
  }
  if (found.empty()) return std::string(text);
  std::sort(found.begin(), found.end(), [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < found.size();) {
    // Stretches that overlap or touch become one mark.
    std::size_t end = found[i].end;
    const std::size_t begin = found[i].begin;
    for (++i; i < found.size() && found[i].begin <= end; ++i) end = std::max(end, found[i].end);
    out.append(text.substr(copied, begin - copied));
    out.append(kRedactedMark);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string SecretMask::apply_to_head(std::string_view text) const {
  std::string out = apply(text);
  std::size_t cut_from = out.size();
  for (const Spelling& spelling : spellings_) {
    if (spelling.inside_base64) continue;
    const std::string_view s = spelling.text;
    // The longest end of `out` that begins the spelling, found with the
    // prefix function of the spelling (linear in both lengths).
    std::vector<std::size_t> border(s.size(), 0);
    for (std::size_t i = 1, k = 0; i < s.size(); ++i) {
      while (k > 0 && s[i] != s[k]) k = border[k - 1];
      if (s[i] == s[k]) ++k;
      border[i] = k;
    }
    const std::size_t window = std::min(out.size(), s.size() - 1);
    std::size_t k = 0;
    for (std::size_t i = out.size() - window; i < out.size(); ++i) {
      while (k > 0 && out[i] != s[k]) k = border[k - 1];
      if (out[i] == s[k]) ++k;
    }
    if (k >= kSecretMaskFloor) cut_from = std::min(cut_from, out.size() - k);
  }
  if (cut_from == out.size()) return out;
  out.resize(cut_from);
  out.append(kRedactedMark);
  return out;
}

void SecretMask::apply(Json& value) const {
  if (empty()) return;
  if (value.is_string()) {
    value = apply(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (Json& item : value) apply(item);
  }
}

}  // namespace kinst
