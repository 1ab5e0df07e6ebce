// The Codex Desktop pieces that need no process: the probe script, the strict
// reading of its answer and the launch id rules.
#include <gtest/gtest.h>

#include "installer/codex_desktop/detection.h"
#include "installer/codex_desktop/launch.h"

namespace kinst::codex_desktop {
namespace {

// The probe is compared whole, so any edit to it, even to whitespace, must be mirrored here. The
// 787-byte size is a second check on the same text.
TEST(AppxProbe, ScriptIsFixedByteForByte) {
  const std::string expected =
      "\n"
      "$ErrorActionPreference = 'Stop'\n"
      "$package = Get-AppxPackage -Name 'OpenAI.Codex' | Where-Object { $_.Name -eq 'OpenAI.Codex' } | "
      "Select-Object -First 1\n"
      "if ($null -eq $package) { exit 0 }\n"
      "$manifest = $package | Get-AppxPackageManifest\n"
      "$application = @($manifest.Package.Applications.Application) | Where-Object { $_.Id } | "
      "Select-Object -First 1\n"
      "$aumid = if ($null -ne $application -and $application.Id) { "
      "\"$($package.PackageFamilyName)!$($application.Id)\" } else { $null }\n"
      "$executable = if ($null -ne $application -and $application.Executable) { "
      "[string]$application.Executable } else { $null }\n"
      "[pscustomobject]@{\n"
      "    packageName = [string]$package.Name\n"
      "    version = [string]$package.Version\n"
      "    applicationUserModelId = $aumid\n"
      "    executable = $executable\n"
      "} | ConvertTo-Json -Compress\n";
  EXPECT_EQ(kAppxProbeScript, expected);
  EXPECT_EQ(kAppxProbeScript.size(), 787u);
  // The whole script travels as the one argument after -Command, following three fixed flags.
  EXPECT_EQ(appx_probe_arguments(),
            (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", expected}));
}

// Whitespace is trimmed first, then every leading byte-order mark is stripped. For example, "\n" +
// bom + bom + "{}\r\n" trims to bom + bom + "{}" and ends as "{}". The marks only reach the start
// because trimming runs first.
TEST(AppxProbe, OutputIsTrimmedThenLosesLeadingByteOrderMarks) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \r\n\t", ""},
      {bom + bom, ""},
      {"\n" + bom + bom + "{}\r\n", "{}"},
      // Only marks at the start go: one inside stays for the reader to refuse.
      {"{}" + bom, "{}" + bom},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed_probe_output(c.in), c.out) << c.in;
}

TEST(AppxProbe, AnswerIsReadStrictly) {
  // An empty optional marks the cases that parse_appx_probe must refuse.
  const std::optional<CodexDesktopInstallation> refused;
  // found fixes packageName to "OpenAI.Codex", so only the version, id and executable vary from
  // case to case.
  const auto found = [](std::string version, std::optional<std::string> id, std::optional<std::string> exe) {
    return std::optional<CodexDesktopInstallation>(
        CodexDesktopInstallation{"OpenAI.Codex", std::move(version), std::move(id), std::move(exe)});
  };
  struct Case {
    const char* text;
    std::optional<CodexDesktopInstallation> expected;
  } cases[] = {
      {R"({"packageName":"OpenAI.Codex","version":"26.1.2.0","applicationUserModelId":"OpenAI.Codex_2p2nqsd0c76g0!App","executable":"app\\Codex.exe"})",
       found("26.1.2.0", "OpenAI.Codex_2p2nqsd0c76g0!App", "app\\Codex.exe")},
      // Ids pass as printed: absent, null or empty.
      {R"({"packageName":"OpenAI.Codex","version":"1"})", found("1", std::nullopt, std::nullopt)},
      {R"({"packageName":"OpenAI.Codex","version":"1","applicationUserModelId":null,"executable":""})",
       found("1", std::nullopt, "")},
      {R"({"packageName":"OpenAI.Codex","version":"1","applicationUserModelId":""})", found("1", "", std::nullopt)},
      // Unknown keys are ignored, whatever their type.
      {R"({"extra":[1,{"a":true}],"packageName":"OpenAI.Codex","version":"1"})", found("1", std::nullopt, std::nullopt)},
      {R"({"packageName":"openai.codex","version":"1"})", refused},
      {R"({"packageName":"OpenAI.Codex ","version":"1"})", refused},
      {R"({"version":"1","applicationUserModelId":"OpenAI.Codex_x!App"})", refused},
      {R"({"packageName":"OpenAI.Codex","version":"","applicationUserModelId":"OpenAI.Codex_x!App"})", refused},
      {R"({"packageName":"OpenAI.Codex","version":null})", refused},
      {R"({"packageName":"OpenAI.Codex","applicationUserModelId":"OpenAI.Codex_x!App"})", refused},
      {R"({"packageName":"OpenAI.Codex","version":1})", refused},
      {R"({"packageName":"OpenAI.Codex","version":"1","executable":false})", refused},
      // A repeated key is refused rather than guessed, wherever it stands.
      {R"({"packageName":"OpenAI.Codex","version":"1","version":"2"})", refused},
      {R"({"packageName":"OpenAI.Codex","version":"1","x":{"a":1,"a":2}})", refused},
      {R"({"packageName":"OpenAI.Codex","version":"1"} {"packageName":"OpenAI.Codex","version":"2"})", refused},
      {R"({"packageName":"OpenAI.Codex","version":"1"}x)", refused},
      {R"([{"packageName":"OpenAI.Codex","version":"1"}])", refused},
      {R"("OpenAI.Codex")", refused},
      {"null", refused},
      {"{", refused},
      {"\xFF\xFE{", refused},
  };
  // Every refusal gives the same package_not_found_error, whatever the cause. Causes include a
  // name that differs by case or a trailing space, a version that is missing, null, empty or not a
  // string, a repeated key at any depth, trailing text, a second object, a non-object top value,
  // or bad bytes. An empty executable or id is kept, but an empty version is not.
  for (const auto& c : cases) {
    auto got = parse_appx_probe(c.text);
    if (c.expected) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), package_not_found_error()) << c.text;
    }
  }
  // Both kinds of value serialise with keys in a fixed order. An absent id is written as null
  // rather than left out.
  EXPECT_EQ(to_json(package_not_found_error()).dump(),
            R"({"code":"CODEX_DESKTOP_PACKAGE_NOT_FOUND","message":"未找到 Codex 桌面端应用包。"})");
  EXPECT_EQ(to_json(*found("1", std::nullopt, "Codex.exe")).dump(),
            R"({"packageName":"OpenAI.Codex","version":"1","applicationUserModelId":null,"executable":"Codex.exe"})");
}

// The accepted ids are "OpenAI.Codex_", then a family part of ASCII letters, digits, '.', '-' or
// '_' that may be empty, then one '!', then a non-empty application part of the same characters.
// Each refused id breaks that shape, for example through a space, a backslash, a quote, '&', a
// non-ASCII byte, a second '!' or a wrongly cased prefix.
TEST(AppxLaunch, OnlyAStrictCodexIdBecomesAnExplorerArgument) {
  struct Case {
    std::string id;
    bool accepted;
  } cases[] = {
      {"OpenAI.Codex_2p2nqsd0c76g0!App", true},
      {"OpenAI.Codex_!App", true},
      {"OpenAI.Codex_a-b.c_D9!x.y-z_0", true},
      {"OpenAI.Codex_2p2nqsd0c76g0", false},
      {"OpenAI.Codex_2p2nqsd0c76g0!App!Two", false},
      {"OpenAI.Codex_2p2nqsd0c76g0!", false},
      {"openai.codex_2p2nqsd0c76g0!App", false},
      {"OpenAI.Codex!App", false},
      {"Other_OpenAI.Codex_x!App", false},
      {"OpenAI.Codex_x y!App", false},
      {"OpenAI.Codex_x!App y", false},
      {"OpenAI.Codex_x\\..\\evil!App", false},
      {"OpenAI.Codex_x!App\"", false},
      {"OpenAI.Codex_x!App&calc", false},
      {"OpenAI.Codex_\xC3\xA9!App", false},
      {"OpenAI.Codex_x!\xEF\xBC\xA1pp", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto command = appx_launch_command(c.id);
    if (c.accepted) {
      // The id follows "shell:AppsFolder\\" inside one argument to explorer.exe. It is never split
      // or quoted.
      EXPECT_EQ(command, (std::vector<std::string>{"explorer.exe", "shell:AppsFolder\\" + c.id})) << c.id;
    } else {
      // A refused id yields an empty vector, not an error value, so callers must check for
      // emptiness before launching.
      EXPECT_TRUE(command.empty()) << c.id;
    }
  }
  EXPECT_EQ(to_json(launch_error()).dump(), R"({"code":"CODEX_DESKTOP_LAUNCH_FAILED","message":"无法启动 Codex 桌面端。"})");
}

}  // namespace
}  // namespace kinst::codex_desktop
