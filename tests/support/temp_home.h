// A temporary home for one test: a fresh folder with the user's folders in it
// and an Env whose HOME, USERPROFILE, LOCALAPPDATA, APPDATA, ProgramFiles,
// SystemRoot, ComSpec, TEMP, TMP, TMPDIR and PATH all point into it.  The
// stand-in program can be placed under any tool name, with a scenario and a
// call log kept in the home's root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "platform/env.h"

namespace kinst::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path local_app_data() const { return home() / "AppData" / "Local"; }
  std::filesystem::path app_data() const { return home() / "AppData" / "Roaming"; }
  std::filesystem::path program_files() const { return root_ / "Program Files"; }
  std::filesystem::path system_root() const { return root_ / "Windows"; }
  std::filesystem::path temp() const { return root_ / "tmp"; }
  // The one folder on the fixture's PATH.
  std::filesystem::path bin() const { return root_ / "bin"; }

  Env& env() { return env_; }
  const Env& env() const { return env_; }

  // Puts the stand-in program into `dir` (made if missing) under `name`, as
  // a link where the system allows it, else a copy; gives its path.
  std::filesystem::path place_standin(const std::filesystem::path& dir, std::string_view name) const;

  // Writes the scenario the stand-ins read (the "log" entry is filled in).
  void set_scenario(Json scenario);

  // The stand-ins' calls so far, oldest first: {"tool": ..., "args": [...]}.
  std::vector<Json> calls() const;

  // Every file under the root whose bytes hold the text (a secret that must
  // not have been written anywhere).
  std::vector<std::filesystem::path> files_holding(std::string_view text) const;

  // The arguments of each call of one tool, named without its extension
  // ("reg" for reg.exe), oldest first.
  std::vector<std::vector<std::string>> calls_of(std::string_view tool) const;

 private:
  std::filesystem::path root_;
  Env env_;
};

}  // namespace kinst::testing
