/*
 * Downloads an official installer to a uniquely named temporary file, retrying network failures
 * that may clear up, and hashes the bytes as they are written so they can be checked against an
 * optional SHA-256. It also runs a saved setup program and deletes it, and confirms a tool by its
 * --version output. Temporary names combine the process id, a nanosecond timestamp and a
 * process-wide atomic counter, which the Node staging folders also use. The download loop
 * classifies each attempt as an AttemptEnd and then decides whether to return, give up, or pause
 * and retry.
 */
#include "installer/dependencies/official_installer.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "platform/sha256.h"

namespace kinst::dependencies {
namespace {

// Starts at zero in each process. fetch_add returns the previous value, so the first name gets 0.
std::atomic<std::uint64_t> g_temp_name_counter{0};

// One attempt's outcome before the loop decides what to do with it.
enum class AttemptEnd { Saved, NoResponse, BodyIncomplete, Status, Fatal };

}  // namespace

InstallError dependency_failure(std::string message) {
  return make_install_error_with_text(InstallErrorCode::DependencyInstallFailed, std::move(message));
}

std::filesystem::path user_temp_dir(const Env& env) {
  // An empty variable is skipped like an unset one, so TMP="" with TEMP set uses TEMP.
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    if (auto value = env.get(name); value && !value->empty()) return path_from_utf8(*value);
  }
  return os::temp_folder();
}

std::uint64_t take_temp_name_counter() { return g_temp_name_counter.fetch_add(1); }

std::string unix_nanoseconds_text() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // The clock's 64-bit count reaches to the year 2262; earlier than 1970 is 0.
  return ns <= 0 ? std::string("0") : std::to_string(static_cast<std::uint64_t>(ns));
}

std::filesystem::path unique_temp_file_path(const std::filesystem::path& temp_dir, std::string_view kind) {
  // The process id separates names across concurrent processes, and the counter separates them
  // within one process.
  std::string name = "kestrune-dependency-" + std::to_string(os::current_process_id()) + "-" +
                     unix_nanoseconds_text() + "-" + std::to_string(take_temp_name_counter()) + "." +
                     std::string(kind);
  return temp_dir / std::filesystem::u8path(name);
}

void remove_temp_file(const std::filesystem::path& file) { (void)os::remove_file(file); }

std::expected<std::filesystem::path, InstallError> download_official_installer(const InstallContext& ctx,
                                                                               const TimeLimits& limits,
                                                                               const OfficialInstaller& installer,
                                                                               const DownloadCheck& check) {
  const std::string& title = installer.title;
  // https_only comes from the check, so a plain-http address or redirect is refused only when the
  // caller asks for that. At most ten redirects are followed.
  auto client = http::Client::create(
      http::ClientOptions{.total_timeout = limits.request, .max_redirects = 10, .https_only = check.https_only},
      ctx.transport);
  if (!client) return std::unexpected(dependency_failure(title + " 官方安装器下载准备失败：" + client.error()));

  // The name is drawn once; every attempt starts the file afresh under it.
  std::filesystem::path file = unique_temp_file_path(user_temp_dir(ctx.env), installer.kind);
  // identity asks for the body uncompressed, so the hashed bytes are the bytes the publisher
  // serves.
  const std::vector<http::Header> headers = {{"Accept-Encoding", "identity"}, {"User-Agent", std::string(kUserAgent)}};

  for (int attempt = 1;; ++attempt) {
    // Each attempt creates the file again under the same name, which works because a failed
    // attempt removed the file before retrying.
    auto created = os::create_new_file(file, installer.kind == "exe");
    if (!created) {
      return std::unexpected(dependency_failure(title + " 官方安装器临时文件创建失败：" + os::error_text(created.error())));
    }
    os::NewFile out = std::move(*created);
    Sha256 digest;
    std::error_code write_error;
    // Each piece is written before it is hashed, so the digest covers exactly the bytes on disk. A
    // failed write records its error and returns false, and the switch below expects that to come
    // back as SinkRefused.
    http::BodySink sink = [&](std::string_view piece) {
      auto bytes = std::as_bytes(std::span(piece.data(), piece.size()));
      if (auto written = out.write(bytes); !written) {
        write_error = written.error();
        return false;
      }
      digest.update(bytes);
      return true;
    };
    auto status = client->get_streamed(installer.download_url, headers, sink);
    // The file is closed before the attempt is classified. A close failure counts only when the
    // transfer itself succeeded and returned a 2xx status.
    auto closed = out.close();

    std::string detail;
    AttemptEnd end = AttemptEnd::Saved;
    if (!status) {
      detail = status.error().text;
      switch (status.error().kind) {
        case http::FailureKind::NoResponse: end = AttemptEnd::NoResponse; break;
        case http::FailureKind::BodyIncomplete: end = AttemptEnd::BodyIncomplete; break;
        case http::FailureKind::SinkRefused:
          end = AttemptEnd::Fatal;
          detail = title + " 官方安装器保存失败：" + os::error_text(write_error);
          break;
      }
    } else if (*status < 200 || *status > 299) {
      end = AttemptEnd::Status;
      detail = title + " 官方安装器下载失败（HTTP " + http::status_text(*status) + "），请检查网络后重试或打开官方下载页：" +
               installer.manual_url;
    } else if (!closed) {
      end = AttemptEnd::Fatal;
      detail = title + " 官方安装器保存失败：" + os::error_text(closed.error());
    }

    if (end == AttemptEnd::Saved) {
      // A digest mismatch deletes the file and is not retried.
      if (check.sha256 && digest.finish_hex() != *check.sha256) {
        remove_temp_file(file);
        return std::unexpected(dependency_failure(title + " 官方安装器校验失败，文件与官方发布的校验值不一致，已删除。请重试或打开官方下载页：" +
                                      installer.manual_url));
      }
      return file;
    }
    // Removal comes before the retry, so the next attempt can create the same name again.
    remove_temp_file(file);
    if (end == AttemptEnd::Status || end == AttemptEnd::Fatal) {
      return std::unexpected(dependency_failure(std::move(detail)));
    }
    // Attempts 1 and 2 pause and retry. The third transient failure reports the last detail,
    // worded by whether the server answered at all.
    if (attempt == 3) {
      if (end == AttemptEnd::NoResponse) {
        return std::unexpected(dependency_failure(title + " 官方安装器下载失败，请检查网络后重试或打开官方下载页：" +
                                      installer.manual_url + "（" + detail + "）"));
      }
      return std::unexpected(dependency_failure(title + " 官方安装器下载不完整，请重试或打开官方下载页：" + installer.manual_url +
                                    "（" + detail + "）"));
    }
    ctx.pause(limits.retry_pause);
  }
}

namespace {

// For "exe": the file becomes the program and the placeholder first argument
// is dropped.
InstallerCommand installer_command_line(std::string_view kind, const std::filesystem::path& file,
                                        const InstallerCommand& command) {
  InstallerCommand out = command;
  // For "exe", {"setup", "/x"} becomes the downloaded file as the program with {"/x"} as its
  // arguments. For "zip" the command passes through unchanged.
  if (kind == "exe") {
    out.program = path_to_utf8(file);
    if (!out.arguments.empty()) out.arguments.erase(out.arguments.begin());
  }
  return out;
}

}  // namespace

std::expected<void, InstallError> run_official_installer(const InstallContext& ctx, const TimeLimits& limits,
                                                         const std::filesystem::path& file,
                                                         const InstallerCommand& command, std::string_view title,
                                                         std::string_view kind) {
  InstallerCommand line = installer_command_line(kind, file, command);
  // The program is held as UTF-8 text and turned back into a path with u8path.
  auto output = ctx.run_program(std::filesystem::u8path(line.program), line.arguments, limits.setup);
  // Removal precedes the checks below, so no early return can skip it.
  remove_temp_file(file);
  if (!output) {
    return std::unexpected(dependency_failure(std::string(title) + " 官方安装器无法启动，请重试：" + output.error().message));
  }
  if (!output->success) {
    // A missing exit code is shown as a fixed placeholder word instead of a number.
    std::string code = output->code ? std::to_string(*output->code) : std::string("未知");
    return std::unexpected(
        dependency_failure(std::string(title) + " 官方安装器未能完成（退出代码 " + code + "），请检查网络或系统权限后重试。"));
  }
  return {};
}

std::optional<std::string> verify_installed_tool(const InstallContext& ctx, const TimeLimits& limits, SystemTool tool) {
  // A tool that cannot be located, fails to start, or exits unsuccessfully yields nullopt in every
  // case, with no distinction between them.
  auto path = ctx.locate_tool(tool);
  if (!path) return std::nullopt;
  auto output = ctx.run_program(*path, {"--version"}, limits.version_check);
  if (!output || !output->success) return std::nullopt;
  return first_output_line(*output);
}

}  // namespace kinst::dependencies
