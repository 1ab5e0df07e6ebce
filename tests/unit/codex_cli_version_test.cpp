// Reading the Codex CLI's version line, the command that asks for it (a .ps1
// shim runs through PowerShell), and npm's time-out in the installer's words.
#include <gtest/gtest.h>

#include "installer/codex/install.h"
#include "installer/codex/cli_version.h"

namespace kinst::codex {
namespace {

// Builds a CommandOutput whose last field is true exactly when the exit code is 0. For example,
// output("x", "", 1) gives code 1 and false, so each case exits cleanly unless it passes another
// code.
CommandOutput output(std::string out, std::string err = {}, int code = 0) {
  return CommandOutput{std::move(out), std::move(err), code, code == 0};
}

// version_from_output is always given "Codex" as the tool's name. Failures are compared as whole
// InstallError values of code CommandFailed, so any change to the message text must be made here
// as well.
TEST(CodexCliVersion, LineFromOutput) {
  struct Case {
    const char* what;
    CommandOutput output;
    std::string line;  // empty: the error below
    std::string error;
  } cases[] = {
      {"whole first line, name and all", output("codex-cli 1.2.3\nmore\n"), "codex-cli 1.2.3", ""},
      {"blank lines and CR LF skipped", output("\r\n  \r\n  0.50.0 \r\n"), "0.50.0", ""},
      {"only standard error has it", output(" \n\n", "codex 2.0\n"), "codex 2.0", ""},
      {"published version keeps its quotes", output("\"0.51.0\"\n"), "\"0.51.0\"", ""},
      {"nothing printed", output("\n \t\n", "\r\n"), "", "Codex 版本检查没有返回版本。"},
      {"exit code other than 0", output("codex-cli 1.2.3\n", "", 1), "", "Codex 版本检查失败。"},
      {"no exit code at all", CommandOutput{"1.0\n", "", std::nullopt, false}, "", "Codex 版本检查失败。"},
  };
  // Blank lines and surrounding whitespace are skipped. For example, "\r\n  \r\n  0.50.0 \r\n"
  // yields "0.50.0". Standard error is used only when standard output has no non-blank line. The
  // first line is kept whole, program name and quotes included.
  for (const auto& c : cases) {
    auto got = version_from_output(c.output, "Codex");
    if (c.line.empty()) {
      // ASSERT_FALSE ends the test on a wrong result, so error() is only read from a failed
      // expected.
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), make_install_error(InstallErrorCode::CommandFailed, c.error)) << c.what;
    } else {
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(*got, c.line) << c.what;
    }
  }
}

// npm's answer is what it prints last: a notice before it names npm's own
// version, which must not be taken for the package's.
TEST(CodexCliVersion, PublishedVersionIsNpmsLastLine) {
  struct Case {
    const char* what;
    CommandOutput output;
    std::optional<std::string> line;
  } cases[] = {
      {"answer alone", output("\"0.51.0\"\n"), "\"0.51.0\""},
      {"notices first", output("npm notice New minor version of npm available! 10.8.2 -> 10.9.0\r\n"
                               "npm notice To update run: npm install -g npm@10.9.0\n\"0.51.0\"\r\n\n"),
       "\"0.51.0\""},
      {"notice on standard error only", output("", "npm notice New version 10.9.0\n"), std::nullopt},
      {"run failed", output("\"0.51.0\"\n", "", 1), std::nullopt},
  };
  // Only standard output is read, and its last non-blank line is the answer. A notice on standard
  // error alone gives nullopt, and so does a failed run, even when the printed line looks valid.
  for (const auto& c : cases) EXPECT_EQ(published_version_from_output(c.output), c.line) << c.what;
}

TEST(CodexCliVersion, ShimRunsThroughPowershell) {
  // The path only appears in the built call and is compared as a value. It need not exist, because
  // nothing is run.
  const std::filesystem::path powershell = "C:/Windows/System32/WindowsPowerShell/v1.0/powershell.exe";
  struct Case {
    std::filesystem::path cli;
    bool shim;
  } cases[] = {
      {"C:/npm/codex.ps1", true},   {"C:/npm/codex.PS1", true},  {"C:/npm/codex.Ps1", true},
      {"C:/npm/codex.cmd", false},  {"C:/npm/codex.exe", false}, {"/usr/bin/codex", false},
      {"C:/npm/codex.ps1x", false}, {"C:/npm/ps1", false},
  };
  // A shim is recognised only by an extension of exactly ".ps1", in any letter case. "codex.ps1x"
  // and a file named "ps1" are still called directly.
  for (const auto& c : cases) {
    auto with = codex_version_command(c.cli, powershell);
    auto without = codex_version_command(c.cli, std::nullopt);
    ASSERT_TRUE(with) << c.cli;
    if (c.shim) {
      EXPECT_EQ(*with, (ProgramCall{powershell, {"-NoLogo", "-NoProfile", "-NonInteractive", "-File",
                                                 c.cli.string(), "--version"}}));
      // Without PowerShell a shim cannot be run. The command fails with ToolMissing rather than
      // calling the .ps1 itself.
      ASSERT_FALSE(without);
      EXPECT_EQ(without.error(), make_install_error(InstallErrorCode::ToolMissing,
                                                    "PowerShell is required to run the Codex PowerShell shim."));
    } else {
      EXPECT_EQ(*with, (ProgramCall{c.cli, {"--version"}})) << c.cli;
      // For anything other than a shim, whether PowerShell is present makes no difference: both
      // calls give the same result.
      EXPECT_EQ(without, with) << c.cli;
    }
  }
}

// Only the exact pair is reworded: code CommandFailed and that timeout message. The same text
// under CommandStartFailed, or with a trailing space, passes through unchanged.
TEST(CodexCliInstall, OnlyTheRunnersTimeOutIsReworded) {
  const InstallError timeout = make_install_error(InstallErrorCode::CommandFailed, "系统命令执行超时。");
  // The timeout still matches after with_versions has attached "1.0" and "2.0" to it.
  EXPECT_EQ(rewrite_npm_timeout_error(with_versions(timeout, "1.0", "2.0")),
            make_install_error(InstallErrorCode::CommandFailed,
                               "Codex CLI 下载超时：npm 官方源和备用源都未能完成连接。请检查网络或代理设置后点击“重试”。"));
  for (const InstallError& other : {make_install_error(InstallErrorCode::CommandFailed, "命令输出读取失败。"),
                                    make_install_error(InstallErrorCode::CommandStartFailed, "系统命令执行超时。"),
                                    make_install_error(InstallErrorCode::CommandFailed, "系统命令执行超时。 ")}) {
    EXPECT_EQ(rewrite_npm_timeout_error(other), other);
  }
}

}  // namespace
}  // namespace kinst::codex
