#include "detector/sanitize.h"

#include "platform/utf8_path.h"
#include "support/case_fold.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst::detector {
namespace {

// Control characters other than tab, line feed and carriage return.
bool is_dropped_control(char32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == '\r') return false;
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// Decodes UTF-8, replacing each maximal invalid subpart by one U+FFFD, and
// drops control characters other than tab, line feed and carriage return in
// the same pass.
std::string decode_without_controls(std::string_view s, bool drop_controls) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Utf8Front front = decode_utf8_front(s);
    if (!front.valid) {
      out += kUtf8Replacement;
    } else if (!drop_controls || !is_dropped_control(front.code_point)) {
      out.append(s.substr(0, front.length));
    }
    s.remove_prefix(front.length);
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view needle, std::string_view replacement) {
  if (needle.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(needle, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

struct KeyWord {
  std::size_t end = std::string_view::npos;  // npos: no key word here
  bool authorization = false;
};

// Credential names besides "api key" and "authorization" (found inside
// longer words too: "id_token", "client_secret", "db_password").
constexpr std::string_view kCredentialWords[] = {"token",       "password", "passwd", "secret",
                                                 "credentials", "private_key", "_auth"};

// The credential key word at `pos`, in any letter case: api key (with "_",
// "-" or nothing between), authorization, one of kCredentialWords, or "sig"
// as a query parameter.
KeyWord key_word_at(std::string_view text, std::size_t pos) {
  constexpr std::size_t npos = std::string_view::npos;
  if (std::size_t api = match_folded_word(text, pos, "api"); api != npos) {
    if (api < text.size() && (text[api] == '_' || text[api] == '-')) ++api;
    return {match_folded_word(text, api, "key")};
  }
  for (const std::string_view word : kCredentialWords) {
    if (std::size_t end = match_folded_word(text, pos, word); end != npos) return {end};
  }
  if (pos > 0 && (text[pos - 1] == '?' || text[pos - 1] == '&')) {
    if (std::size_t end = match_folded_word(text, pos, "sig"); end != npos) return {end};
  }
  return {match_folded_word(text, pos, "authorization"), true};
}

// The end of the quotes that close a quoted name: JSON's or Python's, escaped
// with backslashes any number of times when the JSON sits inside a string.
std::size_t skip_closing_quotes(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  while (p < text.size() && text[p] == '\\') ++p;
  if (p < text.size() && (text[p] == '"' || text[p] == '\'')) return p + 1;
  return pos;
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t n = unicode_space_length(text.substr(pos));
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

std::size_t skip_non_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && unicode_space_length(text.substr(pos)) == 0) ++pos;
  return pos;
}

// Horizontal blanks only: a credential after a scheme word sits on its line.
std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t n = unicode_space_length(text.substr(pos));
    if (n == 0 || text[pos] == '\n' || text[pos] == '\r') break;
    pos += n;
  }
  return pos;
}

bool is_scheme_word(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

// key word, its closing quote if quoted, blanks, ":" or "=", blanks, value
//   ->  key word "=<REDACTED>".
// After "authorization" a value of letters only is a scheme word (Bearer,
// Basic, ...) followed by the credential itself, which is masked with it.
std::string mask_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const KeyWord key = key_word_at(text, i);
    if (key.end != std::string_view::npos) {
      std::size_t p = skip_space(text, skip_closing_quotes(text, key.end));
      if (p < text.size() && (text[p] == ':' || text[p] == '=')) {
        std::size_t value_start = skip_space(text, p + 1);
        std::size_t value_end = skip_non_space(text, value_start);
        if (value_end > value_start) {
          if (key.authorization && is_scheme_word(text.substr(value_start, value_end - value_start))) {
            std::size_t cred_start = skip_blanks(text, value_end);
            std::size_t cred_end = skip_non_space(text, cred_start);
            if (cred_end > cred_start) value_end = cred_end;
          }
          out.append(text.substr(i, key.end - i));
          out += '=';
          out.append(kRedactionMark);
          i = value_end;
          continue;
        }
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

bool is_space_byte_start(std::string_view text, std::size_t pos) {
  return unicode_space_length(text.substr(pos)) != 0;
}

// "://user:password@"  ->  "://<REDACTED>@"; a user without a password stays.
std::string mask_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 3, "://") == 0) {
      std::size_t p = i + 3;
      std::size_t user_start = p;
      while (p < text.size() && text[p] != '/' && text[p] != ':' && text[p] != '@' && !is_space_byte_start(text, p)) {
        ++p;
      }
      if (p > user_start && p < text.size() && text[p] == ':') {
        std::size_t pass_start = ++p;
        while (p < text.size() && text[p] != '@' && text[p] != '/' && !is_space_byte_start(text, p)) ++p;
        if (p > pass_start && p < text.size() && text[p] == '@') {
          out.append("://");
          out.append(kRedactionMark);
          out += '@';
          i = p + 1;
          continue;
        }
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

std::string first_nonblank_line(std::string_view text) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = trim_unicode_space(line);
    if (!trimmed.empty()) return std::string(trimmed);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return {};
}

bool usable_home(const std::optional<std::string>& home) { return home && !home->empty(); }

// The home is looked for in decoded text (tool output also loses its control
// characters first), so it is put into the same form: a home read from the
// environment is raw bytes, and a folder name that is not valid UTF-8 would
// otherwise never match and reach the report.
std::string home_form(const std::string& home, bool drop_controls) {
  return decode_without_controls(home, drop_controls);
}

}  // namespace


std::string sanitize_text(std::string_view raw_output, const std::optional<std::string>& home) {
  std::string_view cut = raw_output.substr(0, kSanitizeTextLimit);
  std::string text = decode_without_controls(cut, true);
  if (usable_home(home)) text = replace_all(text, home_form(*home, true), kHomePlaceholder);
  text = mask_secrets(text);
  text = mask_url_credentials(text);
  return first_nonblank_line(text);
}

std::string sanitize_path(const std::filesystem::path& path, const std::optional<std::string>& home) {
  if (usable_home(home)) return replace_all(path_text_lossy(path), home_form(*home, false), kHomePlaceholder);
  std::filesystem::path p = path;
  // A trailing separator names the folder before it, as "dir/" names "dir".
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  if (!p.has_relative_path()) return std::string(kPathPlaceholder);
  const std::filesystem::path name = p.filename();
  if (name == "." || name == "..") return std::string(kPathPlaceholder);
  bool replaced = false;
  std::string text = path_text_lossy(name, &replaced);
  if (replaced) return std::string(kPathPlaceholder);
  return text;
}

}  // namespace kinst::detector
