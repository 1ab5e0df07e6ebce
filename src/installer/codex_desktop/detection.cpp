/*
 * Runs a fixed AppX script under PowerShell and turns what it prints into an installation,
 * nothing, or an error. probe_package finds PowerShell, runs the script within the probe limit and
 * refuses a non-zero exit before it looks at any output. It then trims the output; empty text
 * means not installed, and other text goes to parse_appx_probe. parse_appx_probe relies on
 * read_probe_output for the key rules, then checks the package name and version. detect wraps
 * probe_package with progress events, and to_json writes an installation out for the page.
 */
#include "installer/codex_desktop/detection.h"

#include <array>
#include <set>

#include "installer/codex/progress.h"
#include "support/json.h"
#include "support/unicode_space.h"

namespace kinst::codex_desktop {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when any object in the document names a key twice.  Walks with its
// own stack: the document's depth is whatever the output held.
bool has_repeated_key(const Json& document) {
  // The pointers stay valid because the document is only read during the walk; the visiting order
  // is irrelevant, since any repeat ends the search.
  std::vector<const Json*> pending{&document};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_object()) {
      // Each object gets its own `seen` set, so {"a":{"a":1}} is not a repeat: the two keys live
      // in different objects.
      std::set<std::string_view> seen;
      for (const auto& [key, member] : value->get_ref<const Json::object_t&>()) {
        if (!seen.insert(key).second) return true;
        pending.push_back(&member);
      }
    } else if (value->is_array()) {
      for (const Json& item : *value) pending.push_back(&item);
    }
  }
  return false;
}

// The enumerators index both kProbeKeys and the fields array, so a new key needs an enumerator
// before KeyCount and its text at the same position.
enum ProbeKey : std::size_t { PackageName, Version, ApplicationUserModelId, Executable, KeyCount };
constexpr std::array<std::string_view, KeyCount> kProbeKeys = {"packageName", "version", "applicationUserModelId",
                                                               "executable"};

// The four known keys, each a text or absent; null and a missing key are the
// same.  Nothing when the document is not such an object.
std::optional<std::array<std::optional<std::string>, KeyCount>> read_probe_output(std::string_view text) {
  auto document = parse_json_keeping_duplicates(text);
  // A repeat anywhere refuses the document, even in a nested object or under a key the probe does
  // not know.
  if (!document || !document->is_object() || has_repeated_key(*document)) return std::nullopt;
  std::array<std::optional<std::string>, KeyCount> fields;
  for (const auto& [key, value] : document->get_ref<const Json::object_t&>()) {
    // An unknown key matches no entry and is skipped.
    for (std::size_t i = 0; i < KeyCount; ++i) {
      if (key != kProbeKeys[i]) continue;
      if (value.is_string()) {
        fields[i] = value.get<std::string>();
      } else if (!value.is_null()) {
        return std::nullopt;
      }
    }
  }
  return fields;
}

}  // namespace

Json to_json(const CodexDesktopInstallation& installation) {
  Json j = Json::object();
  j["packageName"] = installation.packageName;
  j["version"] = installation.version;
  j["applicationUserModelId"] = optional_text(installation.applicationUserModelId);
  j["executable"] = optional_text(installation.executable);
  return j;
}

InstallError package_not_found_error() {
  return InstallError{std::string(kPackageNotFoundCode), std::string(kPackageNotFoundMessage), {}, {}};
}

std::vector<std::string> appx_probe_arguments() {
  return {"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", std::string(kAppxProbeScript)};
}

std::string_view trimmed_probe_output(std::string_view text) {
  text = trim_unicode_space(text);
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::expected<CodexDesktopInstallation, InstallError> parse_appx_probe(std::string_view text) {
  auto fields = read_probe_output(text);
  if (!fields) return std::unexpected(package_not_found_error());
  auto& [package_name, version, aumid, executable] = *fields;
  // A missing packageName is an empty optional, which compares unequal to the name, so it is
  // refused like a wrong name.
  if (package_name != kCodexPackageName || !version || version->empty()) {
    return std::unexpected(package_not_found_error());
  }
  // packageName keeps its default, which equals the name just checked, so the printed name is not
  // copied.
  CodexDesktopInstallation installation;
  installation.version = std::move(*version);
  installation.applicationUserModelId = std::move(aumid);
  installation.executable = std::move(executable);
  return installation;
}

PackageProbe probe_package(const InstallContext& ctx, const DesktopLimits& limits) {
  auto powershell = ctx.locate_tool(SystemTool::Powershell);
  if (!powershell) return std::unexpected(powershell.error());
  auto run = ctx.run_program(*powershell, appx_probe_arguments(), limits.probe);
  if (!run) return std::unexpected(run.error());
  // A failed script's output is not looked at.
  if (!run->success) return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kAppxProbeFailedMessage));
  const std::string_view text = trimmed_probe_output(run->stdout_text);
  // Empty output after trimming is the script's "no package" exit, so it is a success with an
  // empty optional, not an error.
  if (text.empty()) return std::optional<CodexDesktopInstallation>();
  auto installation = parse_appx_probe(text);
  if (!installation) return std::unexpected(installation.error());
  return std::optional<CodexDesktopInstallation>(std::move(*installation));
}

PackageProbe detect(const InstallContext& ctx, const DesktopLimits& limits) {
  constexpr std::string_view task = "desktop-detect";
  codex::emit_module_progress(ctx.events, task, "running", "Detecting the Codex desktop AppX package.");
  PackageProbe probe = probe_package(ctx, limits);
  if (!probe) {
    codex::emit_module_progress(ctx.events, task, "failed", "Codex desktop AppX detection failed.");
  } else if (!*probe) {
    codex::emit_module_progress(ctx.events, task, "success", "Codex desktop AppX package is not installed.");
  } else {
    codex::emit_module_progress(ctx.events, task, "success", "Codex desktop AppX package was detected.");
  }
  return probe;
}

}  // namespace kinst::codex_desktop
