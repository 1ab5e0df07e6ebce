// Makes sure the web-view runtime that renders the window can be used before
// any window exists; installs the carried runtime installer when it cannot.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/payload.h"

namespace kinst {

// Why writing a new file failed: the guarantee tells the user a failed write
// apart from a name that is taken or a file that could not be made.
enum class NewFileFailure { exists, create_failed, write_failed };
struct NewFileError {
  NewFileFailure kind;
  std::string text;  // system error text
};

// Everything the guarantee asks of the system, so tests can stand in for it.
class RuntimeGuaranteeSystem {
 public:
  virtual ~RuntimeGuaranteeSystem() = default;
  virtual std::optional<std::string> query_runtime_version() = 0;
  virtual std::filesystem::path temp_folder() = 0;
  virtual std::uint32_t process_id() = 0;
  virtual std::chrono::system_clock::time_point now() = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual std::expected<void, NewFileError> write_new_file(const std::filesystem::path& path,
                                                               std::span<const std::byte> bytes) = 0;
  virtual std::optional<std::chrono::system_clock::time_point> file_modified_time(
      const std::filesystem::path& path) = 0;
  virtual bool remove_file(const std::filesystem::path& path) = 0;
  // The installer program carried inside the executable, with its digest
  // (empty when this build carries none).
  virtual Payload carried_installer() = 0;
  virtual std::expected<std::uint32_t, std::string> run_installer(const std::filesystem::path& program,
                                                                  const std::vector<std::string>& args) = 0;
  virtual void show_error_box(std::string_view text, std::string_view caption) = 0;
};

inline constexpr std::string_view kInstallLockName = "KestruneInstaller-WebView2Install.lock";
inline constexpr std::string_view kInstallerBaseName = "KestruneInstaller-WebView2Bootstrapper";
inline constexpr std::chrono::seconds kLockStaleAfter{900};
inline constexpr std::chrono::seconds kWaitForOtherInstance{120};
inline constexpr std::chrono::seconds kWaitPause{2};

bool runtime_version_usable(const std::optional<std::string>& version);

enum class LockState { held, busy };
std::expected<LockState, std::string> acquire_install_lock(RuntimeGuaranteeSystem& sys,
                                                           const std::filesystem::path& lock_path);

std::expected<void, std::string> install_carried_webview2(RuntimeGuaranteeSystem& sys);

// True when the runtime can be used (possibly after installing it); false
// after an error box has been shown.
bool ensure_webview2_runtime(RuntimeGuaranteeSystem& sys);

// Texts shown to the user.
std::string installer_exit_code_text(std::uint32_t code);
std::filesystem::path carried_installer_path(const std::filesystem::path& temp, std::uint32_t pid,
                                             std::chrono::system_clock::time_point now);

// The system as it is; the version query and the error box come from the
// window host, which knows its runtime.
class RealRuntimeGuaranteeSystem : public RuntimeGuaranteeSystem {
 public:
  using VersionQuery = std::optional<std::string> (*)();
  using ErrorBox = void (*)(std::string_view text, std::string_view caption);
  RealRuntimeGuaranteeSystem(VersionQuery version, ErrorBox box, Payload installer)
      : version_(version), box_(box), installer_(installer) {}

  std::optional<std::string> query_runtime_version() override { return version_(); }
  std::filesystem::path temp_folder() override { return os::temp_folder(); }
  std::uint32_t process_id() override { return os::current_process_id(); }
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds duration) override;
  // Created exclusively (nothing may be at the path, not even a link) and
  // written straight from the caller's memory; a partly written file is left
  // for the caller to judge.
  std::expected<void, NewFileError> write_new_file(const std::filesystem::path& path,
                                                   std::span<const std::byte> bytes) override;
  std::optional<std::chrono::system_clock::time_point> file_modified_time(const std::filesystem::path& path) override;
  bool remove_file(const std::filesystem::path& path) override { return os::remove_file(path); }
  Payload carried_installer() override { return installer_; }
  std::expected<std::uint32_t, std::string> run_installer(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args) override {
    return os::run_and_wait(program, args);
  }
  void show_error_box(std::string_view text, std::string_view caption) override { box_(text, caption); }

 private:
  VersionQuery version_;
  ErrorBox box_;
  Payload installer_;
};

}  // namespace kinst
