// The messages of failed Hermes stages: the stage wording around the reason
// the official install script gave, drawn from its output (a JSON "reason",
// else the network failures it printed, else its first line), and the
// wording for a run that could not be made or outlived its time limit.
// Every error built here has the code COMMAND_FAILED.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "process/runner.h"

namespace kinst::hermes {

inline constexpr std::string_view kHermesNoDiagnosticReason = "无诊断输出";

// "Hermes 官方安装命令失败：{reason}" for a script run that did not succeed.
InstallError hermes_command_error(const CommandOutput& output);

// "Hermes 安装阶段“{key}”失败：" and the message of hermes_command_error.
InstallError hermes_stage_failed_error(std::string_view key, const CommandOutput& output);

// The stage's time-limit text (with the hint for the key) when the runner
// timed out, else "Hermes 安装阶段“{key}”失败：" and the runner's message.
InstallError hermes_stage_run_error(std::string_view key, const InstallError& runner_error);

// Whether the text, its ASCII letters lower-cased, contains one of the
// (lower-case) phrases.
bool mentions_any_phrase(std::string_view text, std::span<const std::string_view> phrases);

}  // namespace kinst::hermes
