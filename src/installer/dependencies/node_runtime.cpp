/*
 * Installs the private Node.js runtime. If node.exe and npm.cmd are not both present in the user's
 * runtime folder, the official zip is downloaded to a temporary file and unpacked by Windows
 * PowerShell into a fresh staging folder beside the runtime folder. The unpacked folder then
 * replaces the runtime folder. CleanUp deletes the archive and the staging folder once
 * rebuild_runtime returns, whether it succeeded or not. Whether or not a rebuild happened, the
 * result is reported only after the located node and npm both answer --version, and a process-wide
 * mutex keeps install_node calls from overlapping.
 */
#include "installer/dependencies/node_runtime.h"

#include <mutex>
#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/home_folder.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "process/powershell_quote.h"
#include "process/redact.h"

namespace kinst::dependencies {
namespace {

constexpr std::string_view kNoPlace = "无法确定 Node.js 运行时的保存位置。";
constexpr std::string_view kNotVerified = "Node.js 安装程序已结束，但没有检测到可用的 Node.js 和 npm。请重试。";

// The error code absorbs failures, so a path that cannot be checked counts as not a file.
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Removes what is left of one run: the archive and the staging folder.
struct CleanUp {
  // Stays empty until the download succeeds, so an earlier failure removes only the staging
  // folder.
  std::optional<std::filesystem::path> archive;
  std::filesystem::path staging;
  // Both removal results are discarded. After a successful move the unpacked folder is no longer
  // inside staging, so only leftovers are deleted.
  ~CleanUp() {
    if (archive) remove_temp_file(*archive);
    (void)os::remove_tree_no_follow(staging);
  }
};

// Held for the whole of install_node, so two threads never unpack into or replace the runtime
// folder at the same time.
std::mutex g_node_runtime_mutex;

// Both the download address and the manual page derive from the configured Node site. The kind
// "zip" also becomes the temporary file's extension.
OfficialInstaller node_archive_installer(const Endpoints& endpoints) {
  return OfficialInstaller{"Node.js 运行时", endpoints.node_site_url + "/dist/v22.19.0/node-v22.19.0-win-x64.zip",
                           endpoints.node_site_url + "/en/download", "zip"};
}

// The runtime folder of the current user; the home folder is USERPROFILE,
// else HOME, and must not be empty.
std::expected<std::filesystem::path, InstallError> resolve_node_runtime_dir(const Env& env) {
  const auto home = profile_home(env);
  // An empty home would put the runtime under the current folder.
  if (!home || home->empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, "无法确定当前用户主目录。"));
  }
  // The home text is read as UTF-8. runtime_node_dir decides where under it the runtime lives.
  return runtime_node_dir(std::filesystem::u8path(*home), env);
}

}  // namespace

bool node_runtime_complete(const std::filesystem::path& dir) {
  return is_file(dir / "node.exe") && is_file(dir / "npm.cmd");
}

std::expected<std::filesystem::path, InstallError> node_runtime_staging_dir(const std::filesystem::path& runtime_dir) {
  auto parent = runtime_dir.parent_path();
  // parent == runtime_dir catches a root such as C:\, whose parent is itself.
  if (parent.empty() || parent == runtime_dir) return std::unexpected(dependency_failure(std::string(kNoPlace)));
  // The nanosecond time plus the shared counter keeps names distinct even when the clock has not
  // advanced between calls, for example .node-runtime-1700000000000000000-4.
  std::string name = ".node-runtime-" + unix_nanoseconds_text() + "-" + std::to_string(take_temp_name_counter());
  return parent / name;
}

namespace {

std::expected<std::filesystem::path, InstallError> windows_powershell_path(const InstallContext& ctx) {
  // The System32 copy under SystemRoot is preferred. If SystemRoot is unset or that file is
  // missing, the context's own tool lookup decides.
  if (auto root = ctx.env.get("SystemRoot")) {
    auto candidate =
        std::filesystem::u8path(*root) / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
    if (is_file(candidate)) return candidate;
  }
  return ctx.locate_tool(SystemTool::Powershell);
}

}  // namespace

std::vector<std::string> expand_archive_arguments(const std::filesystem::path& archive,
                                                  const std::filesystem::path& destination) {
  // Each path is converted to UTF-8 and passed through quote_powershell_literal before going
  // between single quotes. 'Stop' turns Expand-Archive errors into a failing run, and -Force lets
  // it overwrite files that already exist in the destination.
  std::string script = "$ErrorActionPreference = 'Stop'; Expand-Archive -LiteralPath '" +
                       quote_powershell_literal(path_to_utf8(archive)) + "' -DestinationPath '" +
                       quote_powershell_literal(path_to_utf8(destination)) + "' -Force";
  // -NoProfile keeps the user's profile scripts out of the run, and Bypass lets the command run
  // whatever the machine's script policy is.
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::move(script)};
}

namespace {

// Download, unpack and move into place; the caller cleans up afterwards.
std::expected<void, InstallError> rebuild_runtime(const InstallContext& ctx, const InstallOptions& options,
                                                  const std::filesystem::path& runtime_dir, CleanUp& clean_up) {
  // An empty node_archive_sha256 in the options means the digest is not checked. Otherwise the
  // download must hash to that value or it is deleted.
  auto archive = download_official_installer(ctx, options.limits, node_archive_installer(ctx.endpoints),
                                             DownloadCheck{.sha256 = options.node_archive_sha256.empty()
                                                                         ? std::nullopt
                                                                         : std::optional(options.node_archive_sha256)});
  if (!archive) return std::unexpected(archive.error());
  // Recorded right after the download, so CleanUp deletes the archive on every later return.
  clean_up.archive = *archive;

  auto powershell = windows_powershell_path(ctx);
  // The lookup's own error is replaced by a user-facing message.
  if (!powershell) return std::unexpected(dependency_failure("无法启动 Windows 自带的压缩文件工具，请重新启动电脑后重试。"));

  // Unpacks straight into the staging folder, bounded by the unpack time limit.
  auto output =
      ctx.run_program(*powershell, expand_archive_arguments(*archive, clean_up.staging), options.limits.unpack);
  if (!output) return std::unexpected(output.error());
  if (!output->success) return std::unexpected(dependency_failure("Node.js 运行时无法解压，请检查磁盘空间后重试。"));

  // The archive's named top-level folder is checked before runtime_dir is touched, so an
  // incomplete unpack leaves the existing runtime folder alone.
  auto unpacked = clean_up.staging / std::string(kNodeArchiveFolder);
  if (!node_runtime_complete(unpacked)) return std::unexpected(dependency_failure("Node.js 运行时文件不完整，已停止安装。"));

  std::error_code error;
  // symlink_status inspects a link itself rather than its target. If the status call fails, the
  // removal is skipped and the rename below decides the outcome.
  auto existing = std::filesystem::symlink_status(runtime_dir, error);
  if (!error && existing.type() != std::filesystem::file_type::not_found) {
    if (auto removed = os::remove_tree_no_follow(runtime_dir); !removed) {
      return std::unexpected(dependency_failure("无法替换未完成的 Node.js 运行时：" + os::error_text(removed.error())));
    }
  }
  // The destination no longer exists at this point, because it was either absent or was just
  // removed.
  if (auto moved = os::rename_to_new_path(unpacked, runtime_dir); !moved) {
    return std::unexpected(dependency_failure("无法保存 Node.js 运行时：" + os::error_text(moved.error())));
  }
  return {};
}

}  // namespace

std::expected<NodeEnvironmentInstallResult, InstallError> install_node(const InstallContext& ctx,
                                                                       const InstallOptions& options) {
  // Covers resolving the folder, rebuilding it and verifying the tools, not only the rebuild.
  std::lock_guard lock(g_node_runtime_mutex);
  auto runtime_dir = resolve_node_runtime_dir(ctx.env);
  if (!runtime_dir) return std::unexpected(runtime_dir.error());

  // A complete folder skips the download entirely, and only verification follows.
  if (!node_runtime_complete(*runtime_dir)) {
    auto parent = runtime_dir->parent_path();
    // A relative folder would be written under whatever the current folder is.
    if (parent.empty() || parent == *runtime_dir || !runtime_dir->is_absolute()) {
      return std::unexpected(dependency_failure(std::string(kNoPlace)));
    }
    // Only the parent is created, because runtime_dir itself must not exist when the rename runs.
    if (auto made = os::create_folders(parent); !made) {
      return std::unexpected(dependency_failure("无法创建 Node.js 运行时目录：" + os::error_text(made.error())));
    }
    auto staging = node_runtime_staging_dir(*runtime_dir);
    if (!staging) return std::unexpected(staging.error());
    if (auto made = os::create_folders(*staging); !made) {
      return std::unexpected(dependency_failure("无法准备 Node.js 运行时目录：" + os::error_text(made.error())));
    }

    // The inner block ends CleanUp's lifetime before the result is inspected, so leftovers are
    // removed before either return.
    std::expected<void, InstallError> rebuilt;
    {
      CleanUp clean_up{std::nullopt, *staging};
      rebuilt = rebuild_runtime(ctx, options, *runtime_dir, clean_up);
    }
    if (!rebuilt) return std::unexpected(rebuilt.error());
  }

  // Both must answer; npm is asked only once node has.
  auto node_version = verify_installed_tool(ctx, options.limits, SystemTool::Node);
  // npm's version text is discarded; only node's goes into the report.
  if (!node_version || !verify_installed_tool(ctx, options.limits, SystemTool::Npm)) {
    return std::unexpected(dependency_failure(std::string(kNotVerified)));
  }
  return NodeEnvironmentInstallResult{"node", std::move(node_version), "Node.js 和 npm 已安装完成。", std::nullopt,
                                      std::nullopt};
}

}  // namespace kinst::dependencies
