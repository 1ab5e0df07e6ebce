// Start-up's guarantee of a usable web-view runtime: the install lock shared
// between installer processes, the carried installer and the wait for another
// instance's installation.
#include "shell/webview2_guarantee.h"

#include <cstdio>
#include <thread>

#include "platform/system.h"

namespace kinst {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLockErrorPrefix = "无法创建 WebView2 安装锁定：";
constexpr std::string_view kSaveErrorPrefix = "无法保存内置 WebView2 安装程序：";

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::expected<void, std::string> install_while_holding_lock(RuntimeGuaranteeSystem& sys,
                                                            const std::filesystem::path& temp) {
  auto file = carried_installer_path(temp, sys.process_id(), sys.now());
  const auto payload = sys.carried_installer();
  if (payload.bytes.empty()) {
    return std::unexpected(std::string(kSaveErrorPrefix) + "this build carries no installer");
  }
  // The program is run as it is written out, so it must be the one the build
  // measured; a damaged image is refused before anything reaches the disk.
  if (!payload.intact()) {
    return std::unexpected(std::string(kSaveErrorPrefix) + "the carried installer does not match its digest");
  }
  // Created exclusively: a file already sitting under this name (or a link
  // planted there) is never truncated or followed.
  if (auto written = sys.write_new_file(file, payload.bytes); !written) {
    if (written.error().kind == NewFileFailure::write_failed) {
      return std::unexpected("无法写入内置 WebView2 安装程序：" + written.error().text);
    }
    return std::unexpected(std::string(kSaveErrorPrefix) + written.error().text);
  }
  auto code = sys.run_installer(file, {"/silent", "/install"});
  if (!code) return std::unexpected("无法启动内置 WebView2 安装程序：" + code.error());
  if (*code != 0) return std::unexpected("WebView2 安装程序退出码：" + installer_exit_code_text(*code));
  sys.remove_file(file);
  return {};
}

}  // namespace

bool runtime_version_usable(const std::optional<std::string>& version) {
  if (!version) return false;
  auto t = trim(*version);
  return !t.empty() && t != "0.0.0.0";
}

std::string installer_exit_code_text(std::uint32_t code) {
  if (static_cast<std::int32_t>(code) < 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return std::string("exit code: 0x") + hex;
  }
  return "exit code: " + std::to_string(code);
}

namespace {

std::string install_failure_box_text(std::string_view message) {
  std::string text = "检测到系统缺少 Microsoft Edge WebView2 Runtime，安装器会自动安装 WebView2 后继续启动。";
  text += "\n\nWebView2 自动安装失败。\n";
  text += message;
  text += "\n\n请检查网络或 Windows 权限后重新打开安装器。";
  return text;
}

}  // namespace

std::filesystem::path carried_installer_path(const std::filesystem::path& temp, std::uint32_t pid,
                                             std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (ms < 0) ms = 0;
  return temp / (std::string(kInstallerBaseName) + "-" + std::to_string(pid) + "-" + std::to_string(ms) + ".exe");
}

std::expected<LockState, std::string> acquire_install_lock(RuntimeGuaranteeSystem& sys,
                                                           const std::filesystem::path& lock_path) {
  std::string content = std::to_string(sys.process_id()) + "\n";
  auto bytes = std::as_bytes(std::span(content.data(), content.size()));
  bool removed_stale = false;
  for (;;) {
    auto created = sys.write_new_file(lock_path, bytes);
    if (created) return LockState::held;
    const auto& err = created.error();
    if (err.kind == NewFileFailure::write_failed) {
      // A lock we cannot fill in is still a lock: leaving it would block every
      // other instance until it turns stale.
      sys.remove_file(lock_path);
      return std::unexpected(std::string(kLockErrorPrefix) + err.text);
    }
    if (err.kind == NewFileFailure::create_failed) return std::unexpected(std::string(kLockErrorPrefix) + err.text);

    auto modified = sys.file_modified_time(lock_path);
    if (!modified) return LockState::busy;
    auto age = sys.now() - *modified;
    if (age < 0s) return LockState::busy;  // a clock in the future never makes a lock stale
    if (age <= kLockStaleAfter) return LockState::busy;
    // Stale: take it over once.  One we cannot delete, or one that is stale
    // again right after we deleted it, counts as busy so this never spins.
    if (removed_stale || !sys.remove_file(lock_path)) return LockState::busy;
    removed_stale = true;
  }
}

std::expected<void, std::string> install_carried_webview2(RuntimeGuaranteeSystem& sys) {
  const auto temp = sys.temp_folder();
  const auto lock_path = temp / std::string(kInstallLockName);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    auto lock = acquire_install_lock(sys, lock_path);
    if (!lock) return std::unexpected(lock.error());
    if (*lock == LockState::held) {
      // Another instance may have installed the runtime and released the
      // lock between our last look and taking it: look again under the lock.
      if (runtime_version_usable(sys.query_runtime_version())) {
        sys.remove_file(lock_path);
        return {};
      }
      auto outcome = install_while_holding_lock(sys, temp);
      sys.remove_file(lock_path);
      return outcome;
    }
    // Busy: another instance installs.  One deadline for the whole wait, even
    // when its lock vanishes and another instance takes it next.
    if (!deadline) deadline = sys.monotonic_now() + kWaitForOtherInstance;
    // A vanished lock is only looked for after a pause, so a lock whose
    // metadata cannot be read never turns this into a loop without sleep.
    for (bool paused = false;; paused = true) {
      if (runtime_version_usable(sys.query_runtime_version())) return {};
      if (paused && !sys.file_modified_time(lock_path)) break;  // the other instance is gone: take the lock
      if (sys.monotonic_now() >= *deadline) {
        return std::unexpected(std::string("另一个 WebView2 安装正在进行，等待已超时，请稍后重试。"));
      }
      sys.sleep(kWaitPause);
    }
  }
}

bool ensure_webview2_runtime(RuntimeGuaranteeSystem& sys) {
  if (runtime_version_usable(sys.query_runtime_version())) return true;
  auto installed = install_carried_webview2(sys);
  if (!installed) {
    sys.show_error_box(install_failure_box_text(installed.error()), "WebView2 安装失败");
    return false;
  }
  if (runtime_version_usable(sys.query_runtime_version())) return true;
  sys.show_error_box("WebView2 安装程序已结束，但系统仍未检测到可用运行时。请重新打开安装器重试。", "WebView2 安装未完成");
  return false;
}

std::expected<void, NewFileError> RealRuntimeGuaranteeSystem::write_new_file(const std::filesystem::path& path,
                                                                           std::span<const std::byte> bytes) {
  auto file = os::create_new_file(path, /*executable=*/false);
  if (!file) {
    const auto kind = os::is_exists_error(file.error()) ? NewFileFailure::exists : NewFileFailure::create_failed;
    return std::unexpected(NewFileError{kind, os::error_text(file.error())});
  }
  auto written = file->write(bytes);
  if (written) written = file->close();
  if (!written) return std::unexpected(NewFileError{NewFileFailure::write_failed, os::error_text(written.error())});
  return {};
}

void RealRuntimeGuaranteeSystem::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::optional<std::chrono::system_clock::time_point> RealRuntimeGuaranteeSystem::file_modified_time(
    const std::filesystem::path& path) {
  auto t = os::file_modified_time(path);
  if (!t) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(*t));
}

}  // namespace kinst
