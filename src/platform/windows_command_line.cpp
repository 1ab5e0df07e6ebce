// The Windows rules for search paths, path equality and command lines, as
// plain text so that every build tests them.
#include "platform/windows_command_line.h"
#include "support/case_fold.h"
#include "support/utf8_lossy.h"

#include <algorithm>
#include <cstdint>

namespace kinst {

std::vector<std::string> split_path_list(std::string_view value, PathListStyle style) {
  const bool windows = style == PathListStyle::Windows;
  const char separator = windows ? ';' : ':';
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (const char c : value) {
    // On Windows, quotes toggle a quoted run and are dropped, so `"C:\a;b";D:\` gives `C:\a;b` and
    // `D:\`.
    if (windows && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      // Empty entries are kept, so the list splits and joins back to the same text.
      entries.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last piece is always added: an empty value gives one empty entry, and "a;" gives "a" and
  // "".
  entries.push_back(std::move(current));
  return entries;
}

std::optional<std::string> join_path_list(std::span<const std::string> entries, PathListStyle style) {
  std::string out;
  bool first = true;
  for (const std::string& entry : entries) {
    if (!first) out.push_back(style == PathListStyle::Windows ? ';' : ':');
    first = false;
    if (style == PathListStyle::Posix) {
      // A POSIX entry holding ":" cannot be written in a colon-separated list, so the whole join
      // fails.
      if (entry.find(':') != std::string::npos) return std::nullopt;
      out += entry;
    } else if (entry.find('"') != std::string::npos) {
      // A quote has no escape in a Windows list, so such an entry makes the join fail.
      return std::nullopt;
    } else if (entry.find(';') != std::string::npos) {
      // An entry holding ";" is quoted so that split_path_list reads it back as one entry.
      out += '"' + entry + '"';
    } else {
      out += entry;
    }
  }
  return out;
}

namespace {

struct PathParts {
  char drive = 0;  // lower-case drive letter, 0 when none
  bool rooted = false;
  std::vector<std::string_view> components;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

PathParts parse_path(std::string_view p) {
  PathParts parts;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    // OR-ing 0x20 lowers an ASCII letter, so "C:" and "c:" compare equal.
    parts.drive = static_cast<char>(p[0] | 0x20);
    p.remove_prefix(2);
  }
  parts.rooted = !p.empty() && is_separator(p.front());
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && is_separator(p[i])) ++i;
    const std::size_t start = i;
    while (i < p.size() && !is_separator(p[i])) ++i;
    // Repeated and trailing separators leave no empty components, so `C:\a\\b\` and `c:/a/b` parse
    // alike; components are then compared byte for byte, with no case folding and no resolving of
    // "." or "..".
    if (i > start) parts.components.push_back(p.substr(start, i - start));
  }
  return parts;
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) {
  const PathParts pa = parse_path(a);
  const PathParts pb = parse_path(b);
  return pa.drive == pb.drive && pa.rooted == pb.rooted && pa.components == pb.components;
}

std::optional<std::string> prepend_missing_folders(std::span<const std::string> folders, std::string_view current,
                                                   PathListStyle style) {
  std::vector<std::string> list = split_path_list(current, style);
  // Walking from the last folder to the first and inserting at the front
  // keeps the folders' own order and the later place of a repeated one.
  std::vector<std::string> added;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    auto equal = [&](const std::string& entry) { return same_path(entry, *it); };
    // A folder already in the current list, or already added, is skipped. Folders A, B, A before
    // "C" give "B;A;C".
    if (std::any_of(list.begin(), list.end(), equal) || std::any_of(added.begin(), added.end(), equal)) continue;
    added.push_back(*it);
  }
  std::reverse(added.begin(), added.end());
  added.insert(added.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  // Fails when any entry cannot be written in the list style.
  return join_path_list(added, style);
}

void append_windows_argument(std::string& line, std::string_view arg) {
  // Only empty arguments and ones with a space or tab are quoted; other arguments are written bare
  // with only their quotes escaped.
  const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) line.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes before a quote are doubled, and the quote is escaped.
      if (c == '"') line.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    line.push_back(c);
  }
  // Backslashes before the closing quote are doubled too.
  if (quote) {
    // Example: `C:\my dir\` becomes `"C:\my dir\\"`, so the final backslash does not escape the
    // closing quote.
    line.append(backslashes, '\\');
    line.push_back('"');
  }
}

namespace {

bool valid_program_name(std::string_view name) {
  // The name is written between quotes without escaping, so a quote in it or a final backslash
  // before the closing quote is refused.
  return name.find('"') == std::string_view::npos && (name.empty() || name.back() != '\\');
}

// One argument for cmd.exe: quoted whenever it holds anything but a small
// set of harmless ASCII characters; "%" is broken up with an empty substring
// of %cd% so that cmd.exe cannot expand a variable from it.
void append_batch_argument(std::string& line, std::string_view arg) {
  constexpr std::string_view kUnquoted = "#$*+-./:?@\\_";
  // A trailing backslash forces quoting, and the closing step below then doubles it.
  bool quote = arg.empty() || arg.back() == '\\';
  for (const char ch : arg) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      // Any ASCII character outside letters, digits and the listed set forces quotes, e.g. a
      // space, "&", "%" or a quote.
      if (!alnum && kUnquoted.find(ch) == std::string_view::npos) quote = true;
    }
    // U+0080..U+009F are control characters too.
    if (c == 0xC2) quote = true;
  }
  if (quote) line.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') {
        line.append(backslashes, '\\');
        // Example: `a"b` becomes `"a""b"`.
        line.push_back('"');  // a doubled quote is a literal quote
      } else if (c == '%') {
        // Example: "%PATH%" is written as `"%%cd:~,%PATH%%cd:~,%"`.
        line.append("%%cd:~,");
      }
      backslashes = 0;
    }
    line.push_back(c);
  }
  if (quote) {
    // Trailing backslashes were already written once in the loop; appending them again doubles
    // them before the closing quote.
    line.append(backslashes, '\\');
    line.push_back('"');
  }
}

// Each argument after a blank; a line break, which would end the command,
// is refused.
std::expected<void, CommandLineError> append_batch_arguments(std::string& line, std::span<const std::string> args) {
  for (const std::string& arg : args) {
    // Every argument is checked before it is written, and the first line break stops the whole
    // line.
    if (arg.find_first_of("\r\n") != std::string::npos) {
      return std::unexpected(CommandLineError::LineBreakInBatchArgument);
    }
    line.push_back(' ');
    append_batch_argument(line, arg);
  }
  return {};
}

}  // namespace

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    const Utf8Front front = decode_utf8_front(text);
    // Code points from 0x10000 need a surrogate pair, so "a" followed by U+1F600 counts 3 units; a
    // piece decode_utf8_front reports as invalid counts one unit.
    units += front.valid && front.code_point >= 0x10000 ? 2 : 1;
    text.remove_prefix(front.length);
  }
  return units;
}

std::expected<std::string, CommandLineError> make_windows_command_line(std::string_view program,
                                                                       std::span<const std::string> args) {
  // The program is always quoted without escaping, so a quote in it cannot be written.
  if (program.find('"') != std::string_view::npos) return std::unexpected(CommandLineError::InvalidProgramName);
  std::string line = "\"";
  line.append(program);
  line.push_back('"');
  for (const std::string& arg : args) {
    line.push_back(' ');
    append_windows_argument(line, arg);
  }
  return line;
}

bool is_batch_script(std::string_view program) {
  // Shorter names cannot hold a four-character extension; the comparison ignores case, so
  // "RUN.BAT" counts.
  if (program.size() < 4) return false;
  const std::string ext = ascii_lower(program.substr(program.size() - 4));
  return ext == ".cmd" || ext == ".bat";
}

std::expected<std::string, CommandLineError> make_batch_command_line(std::string_view script,
                                                                     std::span<const std::string> args) {
  if (!valid_program_name(script)) return std::unexpected(CommandLineError::InvalidProgramName);
  // cmd.exe /c drops the first and last quote of the line, hence the outer pair.
  std::string line = "cmd.exe /e:ON /v:OFF /d /c \"\"";
  line.append(script);
  line.push_back('"');
  if (auto appended = append_batch_arguments(line, args); !appended) return std::unexpected(appended.error());
  // This closing quote pairs with the extra opening quote above.
  line.push_back('"');
  return line;
}

std::string quote_for_cmd_call(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '%') {
      // "%" and "^" are written outside the quoted run, with "^" doubled: `a%b` becomes `"a"%"b"`
      // and `a^b` becomes `"a"^^"b"`.
      out.append("\"%\"");
    } else if (c == '^') {
      out.append("\"^^\"");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::expected<std::string, CommandLineError> make_cmd_command_line(std::string_view cmd,
                                                                   std::span<const std::string> args) {
  if (!valid_program_name(cmd)) return std::unexpected(CommandLineError::InvalidProgramName);
  std::string line = "\"";
  line.append(cmd);
  line.push_back('"');
  // Only the argument right after a "call", in any letter case, gets the call form; each later one
  // returns to the batch form.
  bool after_call = false;
  for (const std::string& arg : args) {
    if (arg.find_first_of("\r\n") != std::string::npos) {
      return std::unexpected(CommandLineError::LineBreakInBatchArgument);
    }
    line.push_back(' ');
    // The script that "call" runs is read twice, so it needs the call form:
    // the batch form keeps "%" and "^" for one reading only.
    if (after_call) {
      line.append(quote_for_cmd_call(arg));
    } else {
      append_batch_argument(line, arg);
    }
    // Example: arguments "/c", "CALL", "x%y.bat" write the third as `"x"%"y.bat"`.
    after_call = ascii_lower(arg) == "call";
  }
  return line;
}

std::string windows_search_name(std::string_view bare_name) {
  std::string name(bare_name);
  // Any dot suppresses the suffix, so "python3.11" is searched as is and "git" as "git.exe".
  if (name.find('.') == std::string::npos) name += ".exe";
  return name;
}

std::vector<std::string> windows_program_search_dirs(std::string_view child_path, std::string_view own_dir,
                                                     std::string_view system_dir, std::string_view windows_dir,
                                                     std::string_view installer_path) {
  // Search order: the child's PATH, the own folder, the system folder, the Windows folder, then
  // the installer's PATH; empty entries are dropped and duplicates are kept.
  std::vector<std::string> dirs;
  for (std::string& entry : split_path_list(child_path, PathListStyle::Windows)) {
    if (!entry.empty()) dirs.push_back(std::move(entry));
  }
  for (std::string_view dir : {own_dir, system_dir, windows_dir}) {
    if (!dir.empty()) dirs.emplace_back(dir);
  }
  for (std::string& entry : split_path_list(installer_path, PathListStyle::Windows)) {
    if (!entry.empty()) dirs.push_back(std::move(entry));
  }
  return dirs;
}

int exit_code_from_windows(unsigned long code) {
  // The 32-bit value is reinterpreted as signed, so codes from 0x80000000 up come out negative:
  // 0xFFFFFFFF gives -1.
  return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(code)));
}

}  // namespace kinst
