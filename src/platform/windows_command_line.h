// The pure-text rules for starting programs the Windows way: search-path
// lists, path equality, command-line quoting, batch scripts through cmd.exe
// and the program search order.  They compile everywhere so the rules are
// tested on every build; the Windows process layer is their main user.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinst {

enum class PathListStyle {
  // ";" between entries; a stretch in double quotes may hold ";" and loses
  // its quotes; an entry holding ";" is written back inside quotes.
  Windows,
  // ":" between entries, no quoting; an entry holding ":" cannot be written.
  Posix,
};

#ifdef _WIN32
inline constexpr PathListStyle kNativePathListStyle = PathListStyle::Windows;
#else
inline constexpr PathListStyle kNativePathListStyle = PathListStyle::Posix;
#endif

// Every empty stretch is an empty entry: "" is one empty entry, and a
// trailing separator gives a last empty entry.
std::vector<std::string> split_path_list(std::string_view value, PathListStyle style);

// Nothing when an entry cannot be written (a double quote in a Windows list,
// a ":" in a POSIX list).
std::optional<std::string> join_path_list(std::span<const std::string> entries, PathListStyle style);

// Equal as paths: component by component, "/" and "\" alike, repeated and
// trailing separators ignored, the drive letter in either case, every other
// character exactly (letter case included).
bool same_path(std::string_view a, std::string_view b);

// `folders` that are not yet in the list `current` go in front of it, in
// their own order (a folder named twice keeps its later place); the entries
// already there follow unchanged.  Nothing when the result cannot be written.
std::optional<std::string> prepend_missing_folders(std::span<const std::string> folders, std::string_view current,
                                                   PathListStyle style);

// One argument appended to a command line by the rules the C runtime uses to
// split it again, so the child reads back exactly the text given.
void append_windows_argument(std::string& line, std::string_view arg);

enum class CommandLineError {
  // The program or script name holds a double quote or ends in "\".
  InvalidProgramName,
  // An argument of a batch script holds a line feed or carriage return,
  // which cmd.exe would treat as the end of the command.
  LineBreakInBatchArgument,
};

// The longest command line Windows starts a program with, in UTF-16 code
// units, the closing NUL included.
inline constexpr std::size_t kWindowsCommandLineLimit = 32767;

// How many UTF-16 code units a UTF-8 text becomes (an invalid sequence
// becomes one U+FFFD): the measure of the limit above.
std::size_t utf16_length(std::string_view text);

// "program" arg1 arg2 ...: the program name always in quotes.
std::expected<std::string, CommandLineError> make_windows_command_line(std::string_view program,
                                                                       std::span<const std::string> args);

// True for names ending in ".cmd" or ".bat", in any letter case.
bool is_batch_script(std::string_view program);

// The command line that runs a batch script through cmd.exe:
//   cmd.exe /e:ON /v:OFF /d /c ""script" arg1 arg2"
// Arguments are quoted so that cmd.exe neither splits them nor expands
// %variables% in them.
std::expected<std::string, CommandLineError> make_batch_command_line(std::string_view script,
                                                                     std::span<const std::string> args);

// The command line of the command interpreter itself ("cmd", e.g. from
// COMSPEC, always in quotes) with these arguments, each written as for a
// batch script: cmd.exe neither splits it nor expands %variables% in it.
// The argument right after "call" is the script call runs and is written by
// quote_for_cmd_call, since call reads it a second time.
std::expected<std::string, CommandLineError> make_cmd_command_line(std::string_view cmd,
                                                                   std::span<const std::string> args);

// A path as the argument of "call" on cmd.exe's command line (after /c), in
// double quotes so that blanks and "&()" stay in it.  The line is expanded
// twice, once by cmd.exe and once more by call, and call doubles every caret
// before its second reading, so the two characters that would still change
// stand outside the quotes: each "%" is followed by a quote, so no
// "%name%" there can name a variable, and each "^" is written "^^", which
// the first reading makes one caret, call doubles and the second reading
// makes one caret again.  C:\a%b^c becomes "C:\a"%"b"^^"c".
std::string quote_for_cmd_call(std::string_view path);

// The name a bare program is searched under: ".exe" appended when the name
// has no dot.
std::string windows_search_name(std::string_view bare_name);

// The folders a bare program name is searched in, in order: the entries of
// the child's PATH (empty ones skipped), the installer's own folder, the
// system folder, the Windows folder, then the installer's own PATH entries.
std::vector<std::string> windows_program_search_dirs(std::string_view child_path, std::string_view own_dir,
                                                     std::string_view system_dir, std::string_view windows_dir,
                                                     std::string_view installer_path);

// An exit code as Windows reports it (unsigned), read as signed 32 bits.
int exit_code_from_windows(unsigned long code);

}  // namespace kinst
