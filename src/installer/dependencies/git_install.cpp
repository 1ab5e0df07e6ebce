#include "installer/dependencies/git_install.h"

#include <mutex>
#include <set>

#include "platform/files.h"
#include "platform/system.h"
#include "support/json.h"

namespace kinst::deps {
namespace {

InstallError failed(std::string message) {
  return make_install_error_with_text(InstallErrorCode::DependencyInstallFailed, std::move(message));
}

// Object entries by key; a key named twice makes the object unreadable.
std::expected<void, std::string> refuse_duplicates(const Json& object) {
  std::set<std::string, std::less<>> seen;
  for (const auto& [key, value] : object.items()) {
    if (!seen.insert(key).second) return std::unexpected(duplicate_field_message(key));
  }
  return {};
}

std::expected<GitHubReleaseAsset, std::string> read_asset(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_message(value, "struct GitHubReleaseAsset"));
  if (auto unique = refuse_duplicates(value); !unique) return std::unexpected(unique.error());
  GitHubReleaseAsset asset;
  bool has_name = false;
  bool has_url = false;
  for (const auto& [key, field] : value.items()) {
    if (key == "name" || key == "browser_download_url") {
      if (!field.is_string()) return std::unexpected(invalid_type_message(field, "a string"));
      (key == "name" ? asset.name : asset.browser_download_url) = field.get<std::string>();
      (key == "name" ? has_name : has_url) = true;
    } else if (key == "digest" && field.is_string()) {
      std::string_view digest = field.get_ref<const std::string&>();
      if (digest.starts_with("sha256:")) {
        std::string hex(digest.substr(7));
        for (char& c : hex) {
          if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        }
        asset.sha256 = std::move(hex);
      }
    }
  }
  if (!has_name) return std::unexpected(missing_field_message("name"));
  if (!has_url) return std::unexpected(missing_field_message("browser_download_url"));
  return asset;
}

std::string git_manual_page(const Endpoints& endpoints) { return endpoints.git_site_url + "/download/win"; }

std::mutex g_git_mutex;

constexpr std::string_view kUserAgent = "KestruneInstaller";

std::expected<NodeEnvironmentInstallResult, InstallError> git_result(std::string version, std::string message) {
  return NodeEnvironmentInstallResult{"git", std::move(version), std::move(message), std::nullopt, std::nullopt};
}

std::expected<std::filesystem::path, InstallError> write_carried_git_installer(const DependencyHost& host) {
  if (!verify_carried_git_digest(host.carried_git)) return std::unexpected(failed("carried setup digest mismatch"));
  auto path = unique_temp_file_path(host.temp_dir(), "exe");
  auto file = os::create_new_file(path, true);
  if (!file) return std::unexpected(failed(os::error_text(file.error())));
  auto written = file->write(host.carried_git.bytes);
  auto closed = file->close();
  if (!written || !closed) {
    remove_temp_file(path);
    return std::unexpected(failed(os::error_text(!written ? written.error() : closed.error())));
  }
  return path;
}

InstallerCommand git_installer_command() {
  return InstallerCommand{"git-installer.exe", {"git-installer.exe", "/VERYSILENT", "/NORESTART", "/NOCANCEL", "/SP-"}};
}

std::vector<std::string> winget_git_arguments() {
  return {"install",  "--id",     "Git.Git",  "--exact",                  "--source",                    "winget",
          "--upgrade", "--silent", "--disable-interactivity", "--accept-package-agreements", "--accept-source-agreements"};
}

std::expected<NodeEnvironmentInstallResult, InstallError> install_from_newest_release(const DependencyHost& host) {
  const std::string manual = git_manual_page(host.endpoints);
  auto client = http::Client::create(
      http::ClientOptions{.total_timeout = host.limits.request, .max_redirects = 10, .http1_only = true},
      host.transport);
  if (!client) {
    return std::unexpected(failed("Git 官方安装器下载准备失败，请打开官方下载页重试：" + manual + "（" + client.error() + "）"));
  }
  auto answer = client->get(host.endpoints.github_api_url + "/repos/git-for-windows/git/releases/latest",
                            {{"Accept", "application/vnd.github+json"}, {"User-Agent", std::string(kUserAgent)}},
                            kReleaseAnswerLimit);
  const auto status_failure = [&](long status) {
    return failed("Git 官方版本信息获取失败（HTTP " + http::status_text(status) + "），请打开官方下载页重试：" + manual);
  };
  const auto unreadable = [&](const std::string& text) {
    return failed("Git 官方版本信息解析失败，请打开官方下载页重试：" + manual + "（" + text + "）");
  };
  if (!answer) {
    const http::Failure& failure = answer.error();
    // An answer that began was a response: its status decides, and a success
    // whose body broke off (or ran too long) is an answer that cannot be read.
    if (failure.kind == http::FailureKind::BodyIncomplete) {
      if (failure.status < 200 || failure.status > 299) return std::unexpected(status_failure(failure.status));
      return std::unexpected(unreadable(failure.text));
    }
    return std::unexpected(
        failed("Git 官方版本信息获取失败，请检查网络或打开官方下载页：" + manual + "（" + failure.text + "）"));
  }
  if (answer->status < 200 || answer->status > 299) return std::unexpected(status_failure(answer->status));
  auto release = parse_github_release(answer->body);
  if (!release) return std::unexpected(unreadable(release.error()));
  auto asset = select_git_windows_asset(*release);
  // Only an https address is fetched: the setup program runs with the
  // user's rights.
  if (!asset || !asset->browser_download_url.starts_with("https://")) {
    return std::unexpected(failed("Git 官方版本中未找到 Windows x64 安装器，请打开官方下载页重试：" + manual));
  }
  OfficialInstaller installer{"Git", asset->browser_download_url, manual, "exe"};
  auto file = download_official_installer(host, installer, DownloadCheck{.sha256 = asset->sha256, .https_only = true});
  if (!file) return std::unexpected(file.error());
  if (auto ran = run_official_installer(host, *file, git_installer_command(), "Git", "exe"); !ran) {
    return std::unexpected(ran.error());
  }
  auto version = verify_installed_tool(host, SystemTool::Git);
  if (!version) return std::unexpected(failed("Git 安装程序已结束，但没有检测到可用的 Git。请重试。"));
  return git_result(std::move(*version), "Git 已安装完成。");
}

}  // namespace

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

DependencyInstallMethod choose_git_method(bool carried_digest_matches, bool winget_found) {
  if (carried_digest_matches) return DependencyInstallMethod::BundledInstaller;
  if (winget_found) return DependencyInstallMethod::Winget;
  return DependencyInstallMethod::DirectInstaller;
}

std::expected<NodeEnvironmentInstallResult, InstallError> install_git(const DependencyHost& host) {
  std::lock_guard lock(g_git_mutex);
  auto winget = host.locate_tool(SystemTool::Winget);
  auto method = choose_git_method(verify_carried_git_digest(host.carried_git), winget.has_value());

  // The first two routes fail quietly and hand over to the next.
  if (method == DependencyInstallMethod::BundledInstaller) {
    if (auto file = write_carried_git_installer(host)) {
      if (run_official_installer(host, *file, git_installer_command(), "Git", "exe")) {
        if (auto version = verify_installed_tool(host, SystemTool::Git)) {
          return git_result(std::move(*version), "Git 已安装完成（使用包内安装器）。");
        }
      }
    }
  }
  if (method != DependencyInstallMethod::DirectInstaller && winget) {
    auto output = host.run_program(*winget, winget_git_arguments(), host.limits.winget);
    if (output && output->success) {
      if (auto version = verify_installed_tool(host, SystemTool::Git)) {
        return git_result(std::move(*version), "Git 已安装完成。");
      }
    }
  }
  return install_from_newest_release(host);
}

}  // namespace kinst::deps
