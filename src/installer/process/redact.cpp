#include "installer/process/redact.h"

#include <array>
#include <optional>

namespace kinst {

namespace {

constexpr std::size_t npos = std::string_view::npos;

unsigned char byte_at(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }

// Byte length of the Unicode white-space character at i, or 0.
std::size_t white_space_length(std::string_view t, std::size_t i) {
  const unsigned char c = byte_at(t, i);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  const std::size_t n = t.size();
  if (c == 0xC2 && i + 1 < n) {
    const unsigned char d = byte_at(t, i + 1);
    return (d == 0x85 || d == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  if (i + 2 >= n) return 0;
  const unsigned char d = byte_at(t, i + 1);
  const unsigned char e = byte_at(t, i + 2);
  if (c == 0xE1) return (d == 0x9A && e == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && d == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2) return (d == 0x81 && e == 0x9F) ? 3 : 0;  // U+205F
  if (c == 0xE3) return (d == 0x80 && e == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

std::size_t skip_white_space(std::string_view t, std::size_t i) {
  while (i < t.size()) {
    const std::size_t w = white_space_length(t, i);
    if (w == 0) break;
    i += w;
  }
  return i;
}

// End of a run of characters that are neither white space nor "," nor ";".
// Continuation bytes never start a white-space sequence, so a byte walk is
// exact on valid UTF-8.
std::size_t value_end(std::string_view t, std::size_t i) {
  while (i < t.size()) {
    const unsigned char c = byte_at(t, i);
    if (c == ',' || c == ';') break;
    if ((c <= ' ' || c >= 0x80) && white_space_length(t, i) != 0) break;
    ++i;
  }
  return i;
}

// Case-insensitive match of a lower-case ASCII literal at i; the end, or npos.
// Simple Unicode case folding adds two characters that fold to these letters:
// KELVIN SIGN for k and LATIN SMALL LETTER LONG S for s.
std::size_t match_literal(std::string_view t, std::size_t i, std::string_view lower) {
  for (const char want : lower) {
    if (i >= t.size()) return npos;
    const unsigned char c = byte_at(t, i);
    const unsigned char folded = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    if (folded == static_cast<unsigned char>(want)) {
      ++i;
    } else if (want == 'k' && t.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (want == 's' && t.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return npos;
    }
  }
  return i;
}

struct Match {
  std::size_t kept_end;   // the part before the secret ends here
  std::size_t match_end;  // the secret (and for addresses, the "@") ends here
};

// One masking pass: every non-overlapping match from left to right.
template <typename Candidate, typename MatchAt>
std::string replace_all(std::string_view t, std::string_view suffix, Candidate is_candidate, MatchAt match_at) {
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    if (!is_candidate(t, i)) {
      ++i;
      continue;
    }
    const std::optional<Match> m = match_at(t, i);
    if (!m) {
      ++i;
      continue;
    }
    if (out.empty()) out.reserve(t.size());
    out.append(t.substr(copied, m->kept_end - copied));
    out.append(kRedactedMark);
    out.append(suffix);
    copied = i = m->match_end;
  }
  if (copied == 0) return std::string(t);
  out.append(t.substr(copied));
  return out;
}

// The kept part ends at `kept_end`; a value of at least one character follows.
std::optional<Match> with_value(std::string_view t, std::size_t kept_end) {
  const std::size_t end = value_end(t, kept_end);
  if (end == kept_end) return std::nullopt;
  return Match{kept_end, end};
}

std::string mask_bearer(std::string_view t) {
  return replace_all(
      t, "", [](std::string_view s, std::size_t i) { return (s[i] | 0x20) == 'b'; },
      [](std::string_view s, std::size_t i) -> std::optional<Match> {
        const std::size_t word = match_literal(s, i, "bearer");
        if (word == npos) return std::nullopt;
        const std::size_t blank = skip_white_space(s, word);
        if (blank == word) return std::nullopt;
        return with_value(s, blank);
      });
}

// After the key word: optional white space, "=" or ":", optional white space.
std::optional<Match> key_assignment(std::string_view t, std::size_t after_word) {
  std::size_t i = skip_white_space(t, after_word);
  if (i >= t.size() || (t[i] != '=' && t[i] != ':')) return std::nullopt;
  return with_value(t, skip_white_space(t, i + 1));
}

std::string mask_keys(std::string_view t) {
  return replace_all(
      t, "",
      [](std::string_view s, std::size_t i) {
        const char c = static_cast<char>(s[i] | 0x20);
        return c == 'a' || c == 'k' || s[i] == '\xE2';
      },
      [](std::string_view s, std::size_t i) -> std::optional<Match> {
        // "api" with an optional "_" or "-", then "key"; else plain "key".
        if (std::size_t api = match_literal(s, i, "api"); api != npos) {
          std::size_t k = api;
          if (k < s.size() && (s[k] == '_' || s[k] == '-')) {
            if (const std::size_t word = match_literal(s, k + 1, "key"); word != npos) {
              if (auto m = key_assignment(s, word)) return m;
            }
          }
          if (const std::size_t word = match_literal(s, k, "key"); word != npos) {
            if (auto m = key_assignment(s, word)) return m;
          }
        }
        if (const std::size_t word = match_literal(s, i, "key"); word != npos) return key_assignment(s, word);
        return std::nullopt;
      });
}

std::optional<Match> auth_token_at(std::string_view t, std::size_t name_start) {
  const std::size_t name = match_literal(t, name_start, "_authtoken");
  if (name == npos) return std::nullopt;
  std::size_t i = skip_white_space(t, name);
  if (i >= t.size() || t[i] != '=') return std::nullopt;
  return with_value(t, skip_white_space(t, i + 1));
}

std::string mask_npm_tokens(std::string_view t) {
  return replace_all(
      t, "", [](std::string_view s, std::size_t i) { return i == 0 || s[i] == '/' || s[i] == ':'; },
      [](std::string_view s, std::size_t i) -> std::optional<Match> {
        // The start of the text counts only at position 0, not after a line break.
        if (i == 0) {
          if (auto m = auth_token_at(s, 0)) return m;
        }
        if (s[i] == '/' || s[i] == ':') return auth_token_at(s, i + 1);
        return std::nullopt;
      });
}

std::string mask_url_credentials(std::string_view t) {
  // The password run ends at the first "@" or white space; runs of later
  // attempts end at the same place, so the stop is remembered to keep the
  // pass linear when an address without "@" holds further addresses.
  std::size_t cached_from = npos;
  std::size_t cached_stop = npos;
  auto password_stop = [&](std::string_view s, std::size_t p) {
    if (cached_from != npos && p >= cached_from && p <= cached_stop) return cached_stop;
    std::size_t i = p;
    while (i < s.size() && s[i] != '@' && white_space_length(s, i) == 0) ++i;
    cached_from = p;
    cached_stop = i;
    return i;
  };
  return replace_all(
      t, "@", [](std::string_view s, std::size_t i) { return (s[i] | 0x20) == 'h'; },
      [&](std::string_view s, std::size_t i) -> std::optional<Match> {
        std::size_t scheme = match_literal(s, i, "http");
        if (scheme == npos) return std::nullopt;
        std::size_t with_s = match_literal(s, scheme, "s");
        std::size_t slashes = with_s != npos ? match_literal(s, with_s, "://") : npos;
        if (slashes == npos) slashes = match_literal(s, scheme, "://");
        if (slashes == npos) return std::nullopt;
        std::size_t user = slashes;
        while (user < s.size() && s[user] != '/' && s[user] != ':' && s[user] != '@' &&
               white_space_length(s, user) == 0) {
          ++user;
        }
        if (user == slashes || user >= s.size() || s[user] != ':') return std::nullopt;
        const std::size_t stop = password_stop(s, user + 1);
        if (stop == user + 1 || stop >= s.size() || s[stop] != '@') return std::nullopt;
        return Match{slashes, stop + 1};
      });
}

}  // namespace

std::string redact_command_output(std::string_view text) {
  std::string s = mask_bearer(text);
  s = mask_keys(s);
  s = mask_npm_tokens(s);
  return mask_url_credentials(s);
}

std::string truncate_command_output(std::string_view text) {
  if (text.size() <= kCommandOutputLimit) return std::string(text);
  std::size_t cut = kCommandOutputLimit;
  // Step back over at most three continuation bytes of a split character.
  for (int back = 0; back < 3 && cut > 0 && (byte_at(text, cut) & 0xC0) == 0x80; ++back) --cut;
  return std::string(text.substr(0, cut));
}

std::string quote_powershell_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '\'') {
      out.push_back('\'');
    } else if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() && byte_at(text, i + 2) >= 0x98 &&
               byte_at(text, i + 2) <= 0x9B) {
      // U+2018..U+201B: doubled the same way.
      const std::string_view mark = text.substr(i, 3);
      out.append(mark.substr(1));
      out.append(mark);
      i += 2;
    }
  }
  return out;
}

}  // namespace kinst
