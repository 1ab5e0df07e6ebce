// Windows implementation of the console start: CreateProcessW with a new
// console, no inherited handles and no job, released at once.
#include <windows.h>

#include "platform/console.h"
#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "platform/windows_command_line.h"

namespace kinst::os {

std::expected<void, std::error_code> start_in_new_console(const std::filesystem::path& cmd,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::filesystem::path>& working_folder,
                                                          const EnvEntries& environment) {
  const auto line = make_cmd_command_line(path_to_utf8(cmd), args);
  if (!line) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::wstring command_line = widen(*line);
  std::wstring block = environment_block(environment);
  const std::wstring application = cmd.wstring();
  const std::wstring folder = working_folder ? working_folder->wstring() : std::wstring();

  // No STARTF_USESTDHANDLES: the console's own streams, not the installer's.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const DWORD flags = kCreateNewConsole | CREATE_UNICODE_ENVIRONMENT;
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, block.data(),
                        working_folder ? folder.c_str() : nullptr, &si, &pi)) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

}  // namespace kinst::os
