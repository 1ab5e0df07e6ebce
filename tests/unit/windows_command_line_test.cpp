/*
 * Tests for the Windows command-line and path helpers. They cover splitting and joining PATH-style
 * lists, comparing and prepending folders, and quoting arguments for a direct process launch, for
 * a batch file run through cmd.exe, and for cmd's own call. They also cover the helpers that pick
 * program names and search folders and that convert exit codes. Each helper is a pure string
 * function, checked against exact expected text.
 */
#include <gtest/gtest.h>

#include "platform/windows_command_line.h"

namespace kinst {
namespace {

using Strings = std::vector<std::string>;

TEST(PathList, SplitsAndJoinsByWindowsRules) {
  // An empty list is one empty entry, and a trailing separator adds an empty entry at the end.
  EXPECT_EQ(split_path_list("", PathListStyle::Windows), Strings{""});
  EXPECT_EQ(split_path_list("a;b;", PathListStyle::Windows), (Strings{"a", "b", ""}));
  // Double quotes group a semicolon into one entry and are removed from it.
  EXPECT_EQ(split_path_list("\"c;d\";e", PathListStyle::Windows), (Strings{"c;d", "e"}));
  EXPECT_EQ(split_path_list("a::b", PathListStyle::Posix), (Strings{"a", "", "b"}));
  EXPECT_EQ(join_path_list(Strings{"c;d", "e", ""}, PathListStyle::Windows), "\"c;d\";e;");
  // An entry containing a double quote cannot be written in a Windows list, and a Posix entry
  // containing ':' cannot be written either, so join returns nothing.
  EXPECT_EQ(join_path_list(Strings{"a\"b"}, PathListStyle::Windows), std::nullopt);
  EXPECT_EQ(join_path_list(Strings{"a:b"}, PathListStyle::Posix), std::nullopt);
}

TEST(SamePath, ComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"C:\\x\\y", "c:/x//y/", true},  {"C:\\X", "C:\\x", false}, {"\\a", "a", false},
      {"", "", true},                  {"C:a", "C:\\a", false},  {"/usr/bin", "/usr/bin/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(PrependMissingFolders, PutsOnlyMissingFoldersInFront) {
  const Strings tools = {"", "C:\\rt", "C:\\pf\\nodejs"};
  struct Case {
    const char* name;
    Strings folders;
    std::string current;
    std::optional<std::string> expected;
  } cases[] = {
      {"bare_name_adds_empty_entry", tools, "C:\\Windows", ";C:\\rt;C:\\pf\\nodejs;C:\\Windows"},
      {"empty_entry_already_there", tools, "C:\\Windows;", "C:\\rt;C:\\pf\\nodejs;C:\\Windows;"},
      {"other_spelling_is_same_folder", {"C:\\rt"}, "c:/rt/;X", "c:/rt/;X"},
      {"other_letter_case_is_added", {"C:\\RT"}, "C:\\rt", "C:\\RT;C:\\rt"},
      {"repeated_folder_keeps_later_place", {"A", "B", "A"}, "X", "B;A;X"},
      {"semicolon_written_in_quotes", {"C:\\a;b"}, "\"C:\\q;r\";D", "\"C:\\a;b\";\"C:\\q;r\";D"},
      {"double_quote_gives_nothing", {"C:\\a\"b"}, "X", std::nullopt},
      {"unset_path_is_one_empty_entry", {"A"}, "", "A;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prepend_missing_folders(c.folders, c.current, PathListStyle::Windows), c.expected) << c.name;
  }
}

TEST(WindowsCommandLine, QuotesSoTheChildReadsTheSameArguments) {
  // An argument stays bare unless it is empty or has a space or tab. A quote is escaped with a
  // backslash, and backslashes before a quote are doubled. Backslashes elsewhere are kept, except
  // at the end of a quoted argument, where they are doubled: a\"b becomes a\\\"b.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},         {"", "\"\""},
      {"a b", "\"a b\""},     {"a\"b", "a\\\"b"},
      {"a\\\\b", "a\\\\b"},   {"a b\\", "\"a b\\\\\""},
      {"a\\\"b", "a\\\\\\\"b"}, {"tab\there", "\"tab\there\""},
  };
  for (const auto& [arg, quoted] : cases) {
    std::string line;
    append_windows_argument(line, arg);
    EXPECT_EQ(line, quoted) << arg;
  }
  EXPECT_EQ(make_windows_command_line("C:\\n\\node.exe", Strings{"-v", "x y"}), "\"C:\\n\\node.exe\" -v \"x y\"");
  // A program name containing a double quote cannot be quoted and is refused.
  EXPECT_EQ(make_windows_command_line("a\"b", {}).error(), CommandLineError::InvalidProgramName);
}

TEST(BatchCommandLine, RunsThroughCmdWithoutExpansion) {
  const auto line = make_batch_command_line(
      "C:\\x\\npm.cmd", Strings{"install", "-g", "@scope/pkg@1.0", "a b", "%PATH%", "", "x\"y", "C:\\dir\\"});
  // The whole line after /c sits in an outer pair of quotes. A quote inside an argument is
  // doubled, and a trailing backslash is doubled before the closing quote. Each % gains the text
  // %cd:~,% after it.
  EXPECT_EQ(line,
            "cmd.exe /e:ON /v:OFF /d /c \"\"C:\\x\\npm.cmd\" install -g @scope/pkg@1.0 \"a b\" "
            "\"%%cd:~,%PATH%%cd:~,%\" \"\" \"x\"\"y\" \"C:\\dir\\\\\"\"");
  EXPECT_EQ(make_batch_command_line("C:\\x\\npm.cmd", Strings{"a\nb"}).error(),
            CommandLineError::LineBreakInBatchArgument);
  EXPECT_EQ(make_batch_command_line("C:\\x\\npm.cmd", Strings{"a\rb"}).error(),
            CommandLineError::LineBreakInBatchArgument);
  // A program path ending in a backslash has no name and is refused.
  EXPECT_EQ(make_batch_command_line("C:\\x\\", {}).error(), CommandLineError::InvalidProgramName);
}

TEST(CmdCommandLine, ArgumentsByCmdRules) {
  // cmd.exe switches pass through bare; an argument with & is quoted, and 100% gets the same
  // percent treatment as in batch lines.
  EXPECT_EQ(make_cmd_command_line("C:\\Windows\\System32\\cmd.exe", Strings{"/D", "/K", "/E:ON", "a&b", "100%"}),
            "\"C:\\Windows\\System32\\cmd.exe\" /D /K /E:ON \"a&b\" \"100%%cd:~,%\"");
  // The script after "call" is read twice: "%" and "^" stand outside the
  // quotes, as for any call, so neither a %name% pair nor a caret in a user's
  // folder changes the path.
  EXPECT_EQ(make_cmd_command_line("C:\\Windows\\System32\\cmd.exe",
                                  Strings{"/D", "/K", "CALL", "C:\\Users\\Tom&Jerry^\\a%TEMP%\\open-hermes.cmd"}),
            "\"C:\\Windows\\System32\\cmd.exe\" /D /K CALL "
            "\"C:\\Users\\Tom&Jerry\"^^\"\\a\"%\"TEMP\"%\"\\open-hermes.cmd\"");
  // Line breaks are refused for cmd lines as well, whether after call or after /K.
  EXPECT_EQ(make_cmd_command_line("cmd.exe", Strings{"call", "a\rb"}).error(), CommandLineError::LineBreakInBatchArgument);
  EXPECT_EQ(make_cmd_command_line("cmd.exe", Strings{"/K", "a\nb"}).error(), CommandLineError::LineBreakInBatchArgument);
  EXPECT_EQ(make_cmd_command_line("C:\\x\"y.exe", {}).error(), CommandLineError::InvalidProgramName);
}

// cmd.exe expands the line after /c and call expands it again, doubling the
// carets first: "%" and "^" stand outside the quotes, everything else in.
TEST(CmdCallPath, PercentAndCaretOutsideTheQuotes) {
  // Everything but % and ^ stays inside quotes; each ^ is doubled outside them, so a^b gives
  // "a"^^"b". An empty path becomes a pair of quotes.
  const std::pair<std::string_view, std::string> cases[] = {
      {"C:\\Users\\Ann Lee\\.kestrune\\gateway.cmd", "\"C:\\Users\\Ann Lee\\.kestrune\\gateway.cmd\""},
      {"C:\\Users\\a%PATH%b\\g.cmd", "\"C:\\Users\\a\"%\"PATH\"%\"b\\g.cmd\""},
      {"C:\\Users\\a^b\\g.cmd", "\"C:\\Users\\a\"^^\"b\\g.cmd\""},
      {"C:\\T&J (x)\\%%^^\\g.cmd", "\"C:\\T&J (x)\\\"%\"\"%\"\"^^\"\"^^\"\\g.cmd\""},
      {"", "\"\""},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(quote_for_cmd_call(path), quoted) << path;
}

TEST(ProgramSearch, NamesAndOrder) {
  // The .cmd and .bat extensions match regardless of letter case; a name with no extension is not
  // a script.
  EXPECT_TRUE(is_batch_script("npm.CMD"));
  EXPECT_TRUE(is_batch_script("C:\\a\\x.bat"));
  EXPECT_FALSE(is_batch_script("x.exe"));
  EXPECT_FALSE(is_batch_script("cmd"));
  // A name without an extension gets .exe appended, and a name with one is kept.
  EXPECT_EQ(windows_search_name("npm"), "npm.exe");
  EXPECT_EQ(windows_search_name("npm.cmd"), "npm.cmd");
  // Empty entries are dropped from both lists, and the order is PATH entries, then own, sys and
  // win, then the last list.
  EXPECT_EQ(windows_program_search_dirs("A;;B", "own", "sys", "win", "P;"),
            (Strings{"A", "B", "own", "sys", "win", "P"}));
  // The 32-bit code is read as a signed value, so 0xC0000005 becomes -1073741819 and 0xFFFFFFFF
  // becomes -1.
  EXPECT_EQ(exit_code_from_windows(0xC0000005UL), -1073741819);
  EXPECT_EQ(exit_code_from_windows(0xFFFFFFFFUL), -1);
  EXPECT_EQ(exit_code_from_windows(1), 1);
}

}  // namespace
}  // namespace kinst
