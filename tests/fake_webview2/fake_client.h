// What the Windows window tests share: a message pump with a bound, and the
// fake runtime's controls reached through the very module the host loads.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_webview2/fake_control.h"
#include "platform/env.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "shell/webview2_runtime.h"
#include "support/json.h"
#include "support/temp_home.h"

namespace kinst::shell {

inline const std::filesystem::path kFakeFolder = path_from_utf8(KINST_FAKE_WEBVIEW2_FOLDER);
inline constexpr const wchar_t* kOrigin = L"https://kinst.localhost";

// Dispatches this thread's messages until `done` holds; false after 20 s
// (a hang, not a measurement).
inline bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// The records of a journal whose `key` is `value`.
inline std::vector<Json> records_in(const Json& journal, std::string_view key, std::string_view value) {
  std::vector<Json> out;
  for (const auto& entry : journal) {
    if (entry.contains(key) && entry[std::string(key)] == value) out.push_back(entry);
  }
  return out;
}

// What the fake recorded as the host's errors (such as re-entering the
// runtime from one of its own events), as one text; empty when there are none.
inline std::string errors_in(const Json& journal) {
  std::string out;
  for (const auto& entry : journal) {
    if (entry.contains("error")) out += entry["error"].get<std::string>() + "\n";
  }
  return out;
}

// The fake's controls, from the very module the lookup led to.
class FakeRuntime {
 public:
  FakeRuntime() {
    module_ = ::LoadLibraryExW(runtime_dll_in(kFakeFolder).c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module_) control<fake_wv2::Reset>(fake_wv2::kReset)();
  }
  ~FakeRuntime() {
    if (module_) ::FreeLibrary(module_);
  }
  bool loaded() const { return module_ != nullptr; }

  template <class Fn>
  Fn control(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }

  Json journal() const { return Json::parse(control<fake_wv2::Journal>(fake_wv2::kJournal)()); }
  long live_objects() const { return control<fake_wv2::LiveObjects>(fake_wv2::kLiveObjects)(); }
  void fail_next(const char* step, HRESULT hr) const { control<fake_wv2::FailNext>(fake_wv2::kFailNext)(step, hr); }

  std::vector<Json> records(std::string_view key, std::string_view value) const {
    return records_in(journal(), key, value);
  }
  bool has(std::string_view key, std::string_view value) const { return !records(key, value).empty(); }

 private:
  HMODULE module_ = nullptr;
};

// The environment of an installer a test starts: this program's, with the
// temporary home's folders, without a runtime folder unless `extra` names one.
inline EnvEntries child_environment(const testing::TempHome& home, const EnvEntries& extra) {
  Env env(os::current_environment());
  env.unset(std::string(kRuntimeFolderVariable));
  for (const char* name : {"HOME", "USERPROFILE", "LOCALAPPDATA", "APPDATA", "TEMP", "TMP"}) {
    if (auto value = home.env().get(name)) env.set(name, *value);
  }
  for (const auto& [name, value] : extra) env.set(name, value);
  return env.entries();
}

// The installer `program` on the fake runtime, its journal kept in
// `journal`; the page destroys the window once its first document loads.
// `extra` variables come last.
inline os::ProcessSpec installer_closing_at_once(const testing::TempHome& home, const std::filesystem::path& program,
                                                 const std::filesystem::path& journal, const EnvEntries& extra = {}) {
  os::ProcessSpec spec;
  spec.program = program;
  spec.capture_output = false;
  EnvEntries variables = {{std::string(kRuntimeFolderVariable), path_to_utf8(kFakeFolder)},
                          {fake_wv2::kJournalFileVariable, path_to_utf8(journal)},
                          {fake_wv2::kOnLoadVariable, Json::array({R"({"kind":"destroy","id":1})"}).dump()}};
  variables.insert(variables.end(), extra.begin(), extra.end());
  spec.environment = child_environment(home, variables);
  return spec;
}

}  // namespace kinst::shell
