// What every step of a Hermes installation shares: the eleven stages in
// their fixed order, the task ids and progress event the wizard follows, and
// the check of the install request.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "support/event_sink.h"
#include "install_types.h"
#include "installer/stages.h"

namespace kinst::hermes {

struct HermesStage {
  // What the official install script receives after -Stage; also in the
  // task id and the error messages.
  std::string_view key;
  // What the progress messages show.
  std::string_view label;
};

// Stage "uv" is the installer's own; the other ten are the official
// script's.
inline constexpr std::array<HermesStage, 11> HERMES_STAGES = {{
    {"uv", "准备 uv 包管理器"},
    {"python", "准备 Python 环境"},
    {"git", "准备 Git"},
    {"node", "准备 Node.js"},
    {"system-packages", "准备系统工具"},
    {"repository", "下载 Hermes 源码"},
    {"venv", "创建 Python 虚拟环境"},
    {"dependencies", "安装 Python 依赖"},
    {"node-deps", "安装 Node.js 依赖"},
    {"config-templates", "准备 Hermes 配置目录"},
    {"bootstrap-marker", "完成 Hermes 基础安装"},
}};

inline constexpr std::string_view kHermesModuleId = "hermes";

// The task ids besides one per stage.  The wizard counts the "success" of
// the first fifteen (these four less "install", and the eleven stages).
namespace task {
inline constexpr std::string_view kPrerequisites = "prerequisites";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kBackup = "backup";
inline constexpr std::string_view kConfig = "config";
// Only for the final failure of a run that no stage has reported.
inline constexpr std::string_view kInstall = kInstallTaskId;
}  // namespace task

// "stage-" and the key.
std::string hermes_stage_task_id(std::string_view key);

// Sends one ModuleInstallProgress with moduleId "hermes"; a failed send is
// ignored, it never stops an installation.
void emit_hermes_progress(EventSink& events, std::string_view task_id, std::string_view status, std::string_view message);

// Tells a stage's failure on its own task id ("failed" with the error's
// message) and gives the error back for the caller to return.
std::unexpected<InstallError> report_stage_failure(EventSink& events, std::string_view task_id, InstallError error);

// Every failure of a run is told as "failed" with its own message: the eleven
// stages tell theirs on their own task ids (their rows in a stage list set
// reports_own_failure), every other step's goes out on "install".
inline constexpr ProgressPolicy kHermesProgress{emit_hermes_progress, failed_with_error_message};

inline constexpr std::string_view kHermesInvalidRequestMessage = "Hermes 安装参数不完整。";

// moduleId exactly "hermes"; modelId, modelName and baseUrl not blank; the
// trimmed baseUrl starting with "https://" in lower case.  One error for
// every failed condition, but for an API key longer than a key may be
// (check_api_key_length), which says so.  The API key may be empty.
std::expected<void, InstallError> validate_hermes_request(const HermesInstallRequest& request);

}  // namespace kinst::hermes
