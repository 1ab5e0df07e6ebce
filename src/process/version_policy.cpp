/*
 * Parses version text into lists of numbers and turns the results into installer decisions. Node
 * checks read only the major and minor from `node --version` output and compare them with a 22.19
 * floor. Package checks take the first word of each text that reads as a plain release number, pad
 * both lists with zeros to one length and compare part by part. check_version_overwrite then
 * builds a VersionCheckUnavailable or VersionConflict error that carries the normalized versions
 * and a message.
 */
#include "process/version_policy.h"

#include <limits>

#include "support/unicode_space.h"

namespace kinst {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal digits only, without overflow; `allow_plus` admits one leading "+".
template <typename T>
std::optional<T> read_unsigned(std::string_view s, bool allow_plus) {
  if (allow_plus && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T value = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    T digit = static_cast<T>(c - '0');
    // Refuses the digit that would pass T's maximum, and tests before multiplying so nothing
    // wraps: for uint32_t, "4294967295" is read and "4294967296" gives nothing.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    // Empty parts are kept, so "1..2" gives three parts and read_unsigned later refuses the empty
    // one; text without a dot gives one part.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

std::optional<std::vector<std::uint64_t>> parse_version_word(std::string_view word) {
  // Punctuation around the word is stripped but letters are kept, so "(v1.2.3)," becomes "v1.2.3"
  // here and "1.2.3" once the v is dropped.
  auto keep = [](char c) { return is_ascii_alnum(c) || c == '.'; };
  while (!word.empty() && !keep(word.front())) word.remove_prefix(1);
  while (!word.empty() && !keep(word.back())) word.remove_suffix(1);
  if (!word.empty() && (word.front() == 'v' || word.front() == 'V')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  for (char c : word) {
    if (!is_ascii_digit(c) && c != '.') return std::nullopt;  // also refuses "-" and "+"
  }
  auto parts = split_dots(word);
  // A lone "22" or a five-part "1.2.3.4.5" does not count as a version.
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = read_unsigned<std::uint64_t>(part, false);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  return numbers;
}

std::string join(const std::vector<std::uint64_t>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(numbers[i]);
  }
  return out;
}

std::string_view advice(VersionComparison c) {
  switch (c) {
    case VersionComparison::Equal: return "当前版本与安装版本相同，建议保留现有版本。";
    case VersionComparison::Older: return "检测到可用更新，确认后将覆盖为安装版本。";
    case VersionComparison::Newer: return "当前版本更高，默认保留现有版本以避免降级。";
    case VersionComparison::Unknown: break;
  }
  return "版本信息无法完全确认，请选择是否覆盖现有安装。";
}

// Major and minor of a `node --version` text.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_node_version(std::string_view text) {
  text = trim_unicode_space(text);
  // Only a lowercase v is dropped and only the first two parts are read, so a third part such as
  // "0-rc.1" is ignored; each of the two may carry one leading "+".
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto parts = split_dots(text);
  if (parts.size() < 2) return std::nullopt;
  auto major = read_unsigned<std::uint32_t>(parts[0], true);
  auto minor = read_unsigned<std::uint32_t>(parts[1], true);
  if (!major || !minor) return std::nullopt;
  return std::pair{*major, *minor};
}

}  // namespace

bool node_version_supported(std::string_view text) {
  auto v = parse_node_version(text);
  // Any major above 22 passes; at 22 the minor must be at least 19, so "v22.18.0" fails and
  // "v23.0.0" passes.
  return v && (v->first > 22 || (v->first == 22 && v->second >= 19));
}

std::optional<InstallError> check_node_version(const CommandOutput& version_run) {
  // A failed run fails the check even when its output names a supported version.
  if (version_run.success && node_version_supported(version_run.stdout_text)) return std::nullopt;
  return make_install_error(InstallErrorCode::NodeVersionTooOld, kNodeTooOldMessage);
}

namespace {

// The first word of the text that reads as a plain release number (two to
// four parts); pre-release and build suffixes make a word unusable.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  // Words are tried in order: in "npm 10.2.4" the first word is refused and [10, 2, 4] is
  // returned.
  for (auto word : split_unicode_space(text)) {
    if (auto v = parse_version_word(word)) return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> normalize_version(std::string_view text) {
  auto v = parse_version(text);
  if (!v) return std::nullopt;
  return join(*v);
}

VersionComparison compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  if (!va || !vb) return VersionComparison::Unknown;
  std::size_t n = std::max(va->size(), vb->size());
  // Zero padding makes 1.2 Equal to 1.2.0 and Older than 1.2.1.
  va->resize(n, 0);
  vb->resize(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if ((*va)[i] < (*vb)[i]) return VersionComparison::Older;
    if ((*va)[i] > (*vb)[i]) return VersionComparison::Newer;
  }
  return VersionComparison::Equal;
}

std::optional<InstallError> check_version_overwrite(std::string_view name, std::string_view installed,
                                                    std::optional<std::string_view> package, bool allow_overwrite) {
  auto current = normalize_version(installed);
  auto target = package ? normalize_version(*package) : std::nullopt;
  // A missing or unreadable package version stops the install even when overwriting is allowed;
  // the installed version rides along when it is readable.
  if (!target) {
    auto error = make_install_error_with_text(
        InstallErrorCode::VersionCheckUnavailable,
        "暂时无法确认 " + std::string(name) + " 的安装版本，已保留现有版本。网络恢复后重新运行安装器即可检查更新。");
    error.currentVersion = current;
    return error;
  }
  if (allow_overwrite) return std::nullopt;
  // An unreadable installed version is shown as "unknown" and makes the comparison Unknown, which
  // picks the general advice.
  auto error = make_install_error_with_text(
      InstallErrorCode::VersionConflict,
      "检测到 " + std::string(name) + " 已安装版本 " + current.value_or("unknown") + "，安装包版本 " + *target + "。" +
          std::string(advice(compare_versions(installed, *package))));
  error.currentVersion = current;
  error.targetVersion = target;
  return error;
}

}  // namespace kinst
