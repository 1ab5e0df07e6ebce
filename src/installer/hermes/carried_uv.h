// Hermes manages its Python environment with uv.  The installer does not
// download uv: it carries one uv.exe with its SHA-256 digest and places it
// at <base>\hermes\bin\uv.exe after checking it, at the first stage of every
// Hermes installation.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "install_types.h"
#include "platform/payload.h"

namespace kinst::hermes {

inline constexpr std::string_view kCarriedUvDigestMismatchMessage = "安装包内置 uv 校验失败，请重新下载安装包。";
inline constexpr std::string_view kUvReadExistingFailedMessage = "无法读取现有 uv 程序。";
inline constexpr std::string_view kUvFolderUnknownMessage = "无法确定 uv 安装目录。";
inline constexpr std::string_view kUvFolderCreateFailedMessage = "无法创建 uv 安装目录。";
inline constexpr std::string_view kUvWriteFailedMessage = "无法写入内置 uv 程序。";
inline constexpr std::string_view kUvInUseMessage = "现有 uv 正在使用中，请关闭 Hermes 后重试。";
inline constexpr std::string_view kUvRenameFailedMessage = "无法完成内置 uv 安装。";

// <base>\hermes\bin\uv.exe
std::filesystem::path carried_uv_target(const std::filesystem::path& base);

// Places the carried bytes at <base>\hermes\bin\uv.exe and gives that path.
// The bytes are hashed first and must match `uv.sha256` exactly (lower-case
// hexadecimal): on a mismatch nothing on disk is touched.  A target with the
// same digest is left alone; any other is replaced by writing
// uv-<pid>.tmp beside it, deleting the old file and renaming.  The
// temporary file never outlives a failed call.  Every failure is
// COMMAND_FAILED with one of the messages above.
std::expected<std::filesystem::path, InstallError> install_carried_uv(const std::filesystem::path& base,
                                                                      const Payload& uv);

}  // namespace kinst::hermes
