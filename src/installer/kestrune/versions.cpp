// Version tokens of the agent have a build number after a hyphen, which the
// shared keep-or-overwrite policy does not read; these rules do.
#include "installer/kestrune/versions.h"

#include <limits>

#include "support/unicode_space.h"

namespace kinst::kestrune {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One optional leading '+' is allowed, then only ASCII digits. Empty text, a lone "+" and overflow
// all fail. The check keeps value*10+digit within 64 bits, so 18446744073709551615 is read and
// 18446744073709551616 fails.
std::optional<std::uint64_t> read_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool version_char(char c) { return is_digit(c) || c == '.' || c == '-'; }

// Only the two ends are stripped, so "v1.2.3," becomes "1.2.3". Inner letters stay: "1.2.3-beta"
// is kept whole and later fails to parse.
std::string_view strip_to_version_chars(std::string_view word) {
  while (!word.empty() && !version_char(word.front())) word.remove_prefix(1);
  while (!word.empty() && !version_char(word.back())) word.remove_suffix(1);
  return word;
}

// The pinned version stands in the line as a token of its own: no digit
// touches it, nor a "." or "-" that joins it to more digits.
bool holds_whole_token(std::string_view line, std::string_view token) {
  // Each match is tried in turn, advancing one character at a time so that overlapping matches are
  // seen too.
  for (std::size_t at = line.find(token); at != std::string_view::npos; at = line.find(token, at + 1)) {
    const std::size_t end = at + token.size();
    const bool joined_before =
        at > 0 && (is_digit(line[at - 1]) ||
                   ((line[at - 1] == '.' || line[at - 1] == '-') && at > 1 && is_digit(line[at - 2])));
    const bool joined_after =
        end < line.size() && (is_digit(line[end]) || ((line[end] == '.' || line[end] == '-') &&
                                                      end + 1 < line.size() && is_digit(line[end + 1])));
    if (!joined_before && !joined_after) return true;
  }
  return false;
}

// Lines are split on '\n' only. A trailing '\r' is neither a digit nor joined to one, so it does
// not block a match.
bool any_line_holds(std::string_view text, std::string_view token) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (holds_whole_token(text.substr(0, nl), token)) return true;
    // The last line has no newline after it, and the loop ends once that line has been tested.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return false;
}

}  // namespace

std::string pinned_kestrune_version() { return std::string(kPinnedVersion); }

std::optional<VersionParts> parse_version_parts(std::string_view token) {
  std::string_view main = token;
  std::optional<std::uint64_t> build = 0;
  if (const auto hyphen = token.find('-'); hyphen != std::string_view::npos) {
    main = token.substr(0, hyphen);
    build = read_number(token.substr(hyphen + 1));  // empty, "4-5" or "beta" fail here
    if (!build) return std::nullopt;
  }
  VersionParts parts{};
  std::size_t index = 0;
  while (true) {
    const std::size_t dot = main.find('.');
    // This test comes before any fourth part is read, so a fourth dot-separated number is refused.
    if (index == 3) return std::nullopt;
    auto number = read_number(main.substr(0, dot));
    if (!number) return std::nullopt;
    parts[index++] = *number;
    if (dot == std::string_view::npos) break;
    main.remove_prefix(dot + 1);
  }
  if (index != 3) return std::nullopt;
  parts[3] = *build;
  return parts;
}

// The first word that parses is returned as it was stripped, not rebuilt from its parts.
std::optional<std::string> parse_version_output(std::string_view text) {
  for (std::string_view word : split_unicode_space(text)) {
    const std::string_view token = strip_to_version_chars(word);
    if (parse_version_parts(token)) return std::string(token);
  }
  return std::nullopt;
}

VersionOrdering compare_with_pinned_version(std::string_view installed, std::string_view target) {
  const auto a = parse_version_parts(installed);
  const auto b = parse_version_parts(target);
  // Either side failing to parse, installed or target, makes the two incomparable.
  if (!a || !b) return VersionOrdering::NotComparable;
  if (*a < *b) return VersionOrdering::Older;
  if (*a > *b) return VersionOrdering::Newer;
  return VersionOrdering::Equal;
}

std::optional<InstallError> decide_version_conflict(std::string_view installed, std::string_view target,
                                                    bool allow_overwrite) {
  const VersionOrdering ordering = compare_with_pinned_version(installed, target);
  // An incomparable version is refused even when overwrite is allowed, because this test comes
  // before the overwrite check.
  if (ordering == VersionOrdering::NotComparable) {
    return with_versions(make_install_error(InstallErrorCode::VersionCheckUnavailable,
                                            "暂时无法确认 Kestrune 的安装版本，已保留现有版本。重新运行安装器即可再次检查更新。"),
                         installed, target);
  }
  if (allow_overwrite) return std::nullopt;
  const std::string t(target);
  std::string advice;
  switch (ordering) {
    case VersionOrdering::Older: advice = "安装包版本 " + t + " 更新"; break;
    case VersionOrdering::Equal: advice = "当前版本与安装包版本 " + t + " 相同"; break;
    // Only Newer reaches the default case, since NotComparable has already returned.
    default: advice = "当前版本高于安装包版本 " + t + "，不会自动降级"; break;
  }
  return with_versions(make_install_error_with_text(InstallErrorCode::VersionConflict,
                                                    "检测到已安装版本 " + std::string(installed) + "，" + advice +
                                                        "，是否覆盖现有版本？"),
                       installed, target);
}

// The installed side of the error carries no version, only the pinned target.
std::optional<InstallError> decide_unreadable_version(bool allow_overwrite) {
  if (allow_overwrite) return std::nullopt;
  return with_versions(
      make_install_error(InstallErrorCode::VersionConflict, "版本信息无法完全确认，请选择是否覆盖现有安装。"),
      std::nullopt, kPinnedVersion);
}

// A failed run is refused before the output is read. A match returns the pinned string itself, not
// the text the agent printed. For a pinned version such as 1.2.3, the output "1.2.3-4" does not
// match, because "-4" joins more digits.
std::expected<std::string, InstallError> verify_kestrune_version(const CommandOutput& output) {
  if (!output.success) return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kVersionRunFailedMessage));
  if (any_line_holds(output.stdout_text, kPinnedVersion) || any_line_holds(output.stderr_text, kPinnedVersion)) {
    return pinned_kestrune_version();
  }
  return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kVersionMismatchMessage));
}

}  // namespace kinst::kestrune
