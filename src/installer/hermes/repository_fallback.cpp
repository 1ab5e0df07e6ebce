// The repository download fallback; see repository_fallback.h.
#include "installer/hermes/repository_fallback.h"

#include "installer/hermes/base_folder.h"
#include "installer/hermes/failure_texts.h"
#include "installer/hermes/stages.h"
#include "platform/files.h"
#include "process/powershell_quote.h"
#include "platform/utf8_path.h"
#include "process/redact.h"

namespace kinst::hermes {

namespace fs = std::filesystem;

namespace {

// The script's target and the check in download both come from hermes_folder(base), so they agree
// on the path.
fs::path install_folder(const fs::path& base) { return hermes_folder(base) / "hermes-agent"; }

// Fails when the local app data folder cannot be resolved, when the runner fails, when the script
// exits without success, or when the tree lacks pyproject.toml. It sends no progress itself; the
// caller reports the error.
std::expected<void, InstallError> download(const InstallContext& ctx, const HermesTimeLimits& limits,
                                           const fs::path& powershell) {
  const auto base = resolve_local_app_data(ctx.env);
  if (!base) return std::unexpected(base.error());
  // The limit is repository_fallback, which is longer than the script's own 300 s download
  // timeout. A slow download that succeeds can still finish its swap.
  const auto run = ctx.run_program(powershell, repository_download_args(*base, ctx.endpoints.hermes_repository_zip_url),
                                   limits.repository_fallback);
  if (!run) return std::unexpected(run.error());
  if (!run->success) {
    return std::unexpected(make_install_error_with_text(
        InstallErrorCode::CommandFailed, "Hermes 备用下载线路失败：" + hermes_command_error(*run).message));
  }
  // A successful exit is not enough: the install folder must also hold pyproject.toml after the
  // run.
  if (!os::is_regular_file(install_folder(*base) / "pyproject.toml")) {
    return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, "Hermes 备用下载完成，但源码校验未通过。"));
  }
  return {};
}

}  // namespace

// Only two values enter the script text: the folder and the address, each through
// quote_powershell_literal inside single quotes. Every other line is fixed.
std::vector<std::string> repository_download_args(const fs::path& base, std::string_view zip_url) {
  // path_to_utf8 writes U+FFFD for what the path cannot represent.
  const std::string folder = quote_powershell_literal(path_to_utf8(install_folder(base)));
  // Order in the script: the archive is downloaded and expanded in a temp folder, and the first
  // top-level directory holding pyproject.toml moves to a staging sibling. The old tree moves to a
  // backup sibling, and staging moves into place. If that or its check fails, the new tree is
  // deleted and the backup moved back. The temp and staging folders are always removed at the end.
  // The GUID token keeps the folders of separate runs apart.
  const std::string lines[] = {
      "$ErrorActionPreference='Stop';",
      "$installDir='" + folder + "';",
      "$parent=Split-Path -Parent $installDir;",
      "$token=[Guid]::NewGuid().ToString('N');",
      "$tempRoot=Join-Path $env:TEMP ('tovrel-hermes-repository-'+$token);",
      "$zipPath=Join-Path $tempRoot 'hermes-agent.zip';",
      "$extractPath=Join-Path $tempRoot 'extract';",
      "$staging=$installDir+'.tovrel-staging-'+$token;",
      "$backup=$installDir+'.tovrel-backup-'+$token;",
      "try {",
      "  New-Item -ItemType Directory -Force -Path $tempRoot,$extractPath,$parent | Out-Null;",
      "  Invoke-WebRequest -UseBasicParsing -Uri '" + quote_powershell_literal(zip_url) +
          "' -OutFile $zipPath -TimeoutSec 300;",
      "  Expand-Archive -LiteralPath $zipPath -DestinationPath $extractPath -Force;",
      "  $source=Get-ChildItem -LiteralPath $extractPath -Directory | Where-Object { Test-Path -LiteralPath "
      "(Join-Path $_.FullName 'pyproject.toml') } | Select-Object -First 1;",
      "  if (-not $source) { throw 'Downloaded Hermes archive is missing pyproject.toml' };",
      "  Move-Item -LiteralPath $source.FullName -Destination $staging;",
      "  if (-not (Test-Path -LiteralPath (Join-Path $staging 'pyproject.toml'))) { throw 'Hermes staging "
      "validation failed' };",
      "  if (Test-Path -LiteralPath $installDir) { Move-Item -LiteralPath $installDir -Destination $backup };",
      "  try {",
      "    Move-Item -LiteralPath $staging -Destination $installDir;",
      "    if (-not (Test-Path -LiteralPath (Join-Path $installDir 'pyproject.toml'))) { throw 'Hermes "
      "installation validation failed' };",
      "    if (Test-Path -LiteralPath $backup) { Remove-Item -LiteralPath $backup -Recurse -Force };",
      "  } catch {",
      "    if (Test-Path -LiteralPath $installDir) { Remove-Item -LiteralPath $installDir -Recurse -Force "
      "-ErrorAction SilentlyContinue };",
      "    if (Test-Path -LiteralPath $backup) { Move-Item -LiteralPath $backup -Destination $installDir -Force };",
      "    throw;",
      "  }",
      "} finally {",
      "  if (Test-Path -LiteralPath $tempRoot) { Remove-Item -LiteralPath $tempRoot -Recurse -Force -ErrorAction "
      "SilentlyContinue };",
      "  if (Test-Path -LiteralPath $staging) { Remove-Item -LiteralPath $staging -Recurse -Force -ErrorAction "
      "SilentlyContinue };",
      "}",
  };
  // Keeps the count at the 31 lines the header documents, so the positions it gives for the folder
  // and the address stay right.
  static_assert(std::size(lines) == 31);
  std::string script;
  // Lines are joined by line feeds, with none after the last.
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    if (i > 0) script += '\n';
    script += lines[i];
  }
  // The whole script is one argument after -Command. -NoProfile keeps profile scripts out of the
  // run, and -ExecutionPolicy Bypass stops a policy from blocking it.
  return {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::move(script)};
}

std::expected<void, InstallError> download_repository_fallback(const InstallContext& ctx,
                                                               const HermesTimeLimits& limits,
                                                               const fs::path& powershell, std::string_view task_id) {
  // "running" goes out on the caller's task id before the run, so the wizard shows the switch
  // while the download lasts.
  emit_hermes_progress(ctx.events, task_id, "running", "Hermes 官方下载线路暂时不可用，正在自动切换备用线路。");
  if (auto downloaded = download(ctx, limits, powershell); !downloaded) {
    // Any failure is reworded as the "repository" stage's error, then reported "failed" on task_id
    // and returned.
    return report_stage_failure(ctx.events, task_id, hermes_stage_run_error("repository", downloaded.error()));
  }
  emit_hermes_progress(ctx.events, task_id, "success", "Hermes 文件已通过备用线路下载完成。");
  return {};
}

}  // namespace kinst::hermes
