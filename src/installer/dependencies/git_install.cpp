/*
 * Installs Git by trying up to three routes in turn under one process-wide lock: the carried setup
 * program when its digest checks, then winget when it is found, then the x64 setup program of the
 * newest GitHub release, downloaded and run. The release answer is read as JSON that refuses
 * repeated keys, and the asset is picked by its name. A route counts as done only when the
 * installed Git then answers its version. Failures of the first two routes are dropped so the next
 * route runs, and only the download route's error reaches the caller.
 */
#include "installer/dependencies/git_install.h"

#include <mutex>
#include <set>

#include "platform/files.h"
#include "platform/system.h"
#include "support/json.h"

namespace kinst::dependencies {
namespace {

// Object entries by key; a key named twice makes the object unreadable.
std::expected<void, std::string> refuse_duplicates(const Json& object) {
  std::set<std::string, std::less<>> seen;
  // A key that items() yields a second time fails the insert, and the message names that key.
  for (const auto& [key, value] : object.items()) {
    if (!seen.insert(key).second) return std::unexpected(duplicate_field_message(key));
  }
  return {};
}

// Keys other than name, browser_download_url and digest are ignored, but no key may repeat.
std::expected<GitHubReleaseAsset, std::string> read_asset(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_message(value, "struct GitHubReleaseAsset"));
  if (auto unique = refuse_duplicates(value); !unique) return std::unexpected(unique.error());
  GitHubReleaseAsset asset;
  bool has_name = false;
  bool has_url = false;
  for (const auto& [key, field] : value.items()) {
    // A non-string name or address fails the whole release, while a non-string digest is skipped.
    if (key == "name" || key == "browser_download_url") {
      if (!field.is_string()) return std::unexpected(invalid_type_message(field, "a string"));
      (key == "name" ? asset.name : asset.browser_download_url) = field.get<std::string>();
      (key == "name" ? has_name : has_url) = true;
    } else if (key == "digest" && field.is_string()) {
      std::string_view digest = field.get_ref<const std::string&>();
      // Only the sha256: form sets a digest, and only A–F are folded to lower case, so
      // "sha256:AB12" gives "ab12". Any other form leaves sha256 as the default.
      if (digest.starts_with("sha256:")) {
        std::string hex(digest.substr(7));
        for (char& c : hex) {
          if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        }
        asset.sha256 = std::move(hex);
      }
    }
  }
  // These checks come after the loop because the two fields may appear in any order.
  if (!has_name) return std::unexpected(missing_field_message("name"));
  if (!has_url) return std::unexpected(missing_field_message("browser_download_url"));
  return asset;
}

std::string git_manual_page(const Endpoints& endpoints) { return endpoints.git_site_url + "/download/win"; }

// Held for a whole install_git call, so two Git setups in this process never overlap, even across
// downloads and timeouts.
std::mutex g_git_mutex;

// After a route has run: Git answers its version, and the report carries
// `message`.
std::expected<NodeEnvironmentInstallResult, InstallError> git_answers(const InstallContext& ctx,
                                                                      const TimeLimits& limits,
                                                                      std::string message) {
  // Success is judged by the version answer, not by the exit status of the route that ran.
  auto version = verify_installed_tool(ctx, limits, SystemTool::Git);
  if (!version) return std::unexpected(dependency_failure("Git 安装程序已结束，但没有检测到可用的 Git。请重试。"));
  return NodeEnvironmentInstallResult{"git", std::move(*version), std::move(message), std::nullopt, std::nullopt};
}

std::expected<std::filesystem::path, InstallError> write_carried_git_installer(const InstallContext& ctx,
                                                                               const Payload& carried_git) {
  // The digest is checked again here, so a payload that fails it is never written to the disk.
  if (!verify_carried_git_digest(carried_git)) {
    return std::unexpected(dependency_failure("carried setup digest mismatch"));
  }
  // The file gets a fresh name in the user's temporary folder, with an exe extension so it can be
  // run.
  auto path = unique_temp_file_path(user_temp_dir(ctx.env), "exe");
  auto file = os::create_new_file(path, true);
  if (!file) return std::unexpected(dependency_failure(os::error_text(file.error())));
  auto written = file->write(carried_git.bytes);
  auto closed = file->close();
  // Both write and close are tried. On either failure the partial file is removed, and the write's
  // error is reported before the close's.
  if (!written || !closed) {
    remove_temp_file(path);
    return std::unexpected(dependency_failure(os::error_text(!written ? written.error() : closed.error())));
  }
  return path;
}

InstallerCommand git_installer_command() {
  return InstallerCommand{"git-installer.exe", {"git-installer.exe", "/VERYSILENT", "/NORESTART", "/NOCANCEL", "/SP-"}};
}

// The agreement flags and --disable-interactivity keep winget from waiting at a prompt.
std::vector<std::string> winget_git_arguments() {
  return {"install",  "--id",     "Git.Git",  "--exact",                  "--source",                    "winget",
          "--upgrade", "--silent", "--disable-interactivity", "--accept-package-agreements", "--accept-source-agreements"};
}

// The setup program in `file` run silently (the file is gone afterwards),
// then Git's answer.
std::expected<NodeEnvironmentInstallResult, InstallError> run_git_setup(const InstallContext& ctx,
                                                                        const TimeLimits& limits,
                                                                        const std::filesystem::path& file,
                                                                        std::string message) {
  if (auto ran = run_official_installer(ctx, limits, file, git_installer_command(), "Git", "exe"); !ran) {
    return std::unexpected(ran.error());
  }
  return git_answers(ctx, limits, std::move(message));
}

std::expected<NodeEnvironmentInstallResult, InstallError> install_from_newest_release(const InstallContext& ctx,
                                                                                      const TimeLimits& limits) {
  // Built once so that every failure message below can point the user to the manual download page.
  const std::string manual = git_manual_page(ctx.endpoints);
  // The request may take limits.request in total (900 s by default) and follow up to 10 redirects.
  auto client = http::Client::create(
      http::ClientOptions{.total_timeout = limits.request, .max_redirects = 10, .http1_only = true}, ctx.transport);
  if (!client) {
    return std::unexpected(dependency_failure("Git 官方安装器下载准备失败，请打开官方下载页重试：" + manual + "（" + client.error() + "）"));
  }
  auto answer = client->get(ctx.endpoints.github_api_url + "/repos/git-for-windows/git/releases/latest",
                            {{"Accept", "application/vnd.github+json"}, {"User-Agent", std::string(kUserAgent)}},
                            kReleaseAnswerLimit);
  const auto status_failure = [&](long status) {
    return dependency_failure("Git 官方版本信息获取失败（HTTP " + http::status_text(status) + "），请打开官方下载页重试：" + manual);
  };
  const auto unreadable = [&](const std::string& text) {
    return dependency_failure("Git 官方版本信息解析失败，请打开官方下载页重试：" + manual + "（" + text + "）");
  };
  if (!answer) {
    const http::Failure& failure = answer.error();
    // An answer that began was a response: its status decides, and a success
    // whose body broke off (or ran too long) is an answer that cannot be read.
    if (failure.kind == http::FailureKind::BodyIncomplete) {
      // A response that began has its status decide. A 404 that broke off reports HTTP 404, while
      // a 200 that broke off is reported as an unreadable answer with the failure text.
      if (failure.status < 200 || failure.status > 299) return std::unexpected(status_failure(failure.status));
      return std::unexpected(unreadable(failure.text));
    }
    // No response at all, so the message points to the network.
    return std::unexpected(
        dependency_failure("Git 官方版本信息获取失败，请检查网络或打开官方下载页：" + manual + "（" + failure.text + "）"));
  }
  // Both ends are inclusive: 200 and 299 pass, while 199 and 300 fail.
  if (answer->status < 200 || answer->status > 299) return std::unexpected(status_failure(answer->status));
  auto release = parse_github_release(answer->body);
  if (!release) return std::unexpected(unreadable(release.error()));
  // The first matching asset in the release's own order wins.
  auto asset = select_git_windows_asset(*release);
  // Only an https address is fetched: the setup program runs with the
  // user's rights.
  if (!asset || !asset->browser_download_url.starts_with("https://")) {
    return std::unexpected(dependency_failure("Git 官方版本中未找到 Windows x64 安装器，请打开官方下载页重试：" + manual));
  }
  OfficialInstaller installer{"Git", asset->browser_download_url, manual, "exe"};
  // The download is checked against the digest the release gave, which stays empty when the asset
  // had no sha256: digest.
  auto file =
      download_official_installer(ctx, limits, installer, DownloadCheck{.sha256 = asset->sha256, .https_only = true});
  if (!file) return std::unexpected(file.error());
  return run_git_setup(ctx, limits, *file, "Git 已安装完成。");
}

}  // namespace

// Only assets is read. One malformed asset fails the whole release, so a good asset listed after
// it is never reached.
std::expected<GitHubRelease, std::string> parse_github_release(std::string_view body) {
  auto parsed = parse_json_keeping_duplicates(body);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(invalid_type_message(root, "struct GitHubRelease"));
  if (auto unique = refuse_duplicates(root); !unique) return std::unexpected(unique.error());
  auto it = root.find("assets");
  if (it == root.end()) return std::unexpected(missing_field_message("assets"));
  if (!it->is_array()) return std::unexpected(invalid_type_message(*it, "a sequence"));
  GitHubRelease release;
  for (const auto& entry : *it) {
    auto asset = read_asset(entry);
    if (!asset) return std::unexpected(asset.error());
    release.assets.push_back(std::move(*asset));
  }
  return release;
}

// A name like Git-…-64-bit.exe matches. An arm64 build is refused even if it ends in -64-bit.exe,
// and so is any name containing 32-bit.
std::optional<GitHubReleaseAsset> select_git_windows_asset(const GitHubRelease& release) {
  for (const auto& asset : release.assets) {
    const std::string& name = asset.name;
    if (name.starts_with("Git-") && name.ends_with("-64-bit.exe") && name.find("arm64") == std::string::npos &&
        name.find("32-bit") == std::string::npos) {
      return asset;
    }
  }
  return std::nullopt;
}

bool verify_carried_git_digest(const Payload& payload) { return payload.intact(); }

// This picks only the first route to try; install_git still falls through to the later routes when
// it fails.
DependencyInstallMethod choose_git_method(bool carried_digest_matches, bool winget_found) {
  if (carried_digest_matches) return DependencyInstallMethod::BundledInstaller;
  if (winget_found) return DependencyInstallMethod::Winget;
  return DependencyInstallMethod::DirectInstaller;
}

std::expected<NodeEnvironmentInstallResult, InstallError> install_git(const InstallContext& ctx,
                                                                      const InstallOptions& options) {
  std::lock_guard lock(g_git_mutex);
  const TimeLimits& limits = options.limits;
  auto winget = ctx.locate_tool(SystemTool::Winget);
  auto method = choose_git_method(verify_carried_git_digest(options.carried_git), winget.has_value());

  // The first two routes fail quietly and hand over to the next.
  if (method == DependencyInstallMethod::BundledInstaller) {
    // A failed write or run is dropped here, and control falls to winget or to the download.
    if (auto file = write_carried_git_installer(ctx, options.carried_git)) {
      if (auto done = run_git_setup(ctx, limits, *file, "Git 已安装完成（使用包内安装器）。")) return done;
    }
  }
  // Runs when winget was found and the carried program either was not chosen or did not end in a
  // working Git.
  if (method != DependencyInstallMethod::DirectInstaller && winget) {
    auto output = ctx.run_program(*winget, winget_git_arguments(), limits.winget);
    // A winget run that succeeded but left no Git that answers still falls through to the
    // download.
    if (output && output->success) {
      if (auto done = git_answers(ctx, limits, "Git 已安装完成。")) return done;
    }
  }
  // The last route; its error, with the manual page in the message, is what the caller sees.
  return install_from_newest_release(ctx, limits);
}

}  // namespace kinst::dependencies
