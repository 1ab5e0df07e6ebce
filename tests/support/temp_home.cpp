#include "support/temp_home.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"

namespace kinst::testing {

namespace fs = std::filesystem;

namespace {

fs::path fresh_root() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    const fs::path candidate = fs::temp_directory_path() / ("kinst-home-" + std::to_string(rd()) + "-" +
                                                            std::to_string(counter.fetch_add(1)));
    if (fs::create_directory(candidate)) return candidate;
  }
}

}  // namespace

TempHome::TempHome() : root_(fresh_root()) {
  for (const fs::path& dir : {home(), local_app_data(), app_data(), program_files(), system_root() / "System32",
                              temp(), bin()}) {
    fs::create_directories(dir);
  }
  const auto u = [](const fs::path& p) { return path_to_utf8(p); };
  env_ = Env(EnvEntries{
      {"HOME", u(home())},
      {"USERPROFILE", u(home())},
      {"LOCALAPPDATA", u(local_app_data())},
      {"APPDATA", u(app_data())},
      {"ProgramFiles", u(program_files())},
      {"SystemRoot", u(system_root())},
      {"ComSpec", u(system_root() / "System32" / "cmd.exe")},
      {"TEMP", u(temp())},
      {"TMP", u(temp())},
      {"TMPDIR", u(temp())},
      {"PATH", u(bin())},
      {"KINST_STANDIN_SCENARIO", u(root_ / "standin-scenario.json")},
      {"KINST_STANDIN_LOG", u(root_ / "standin-calls.jsonl")},
  });
  set_scenario(Json{{"tools", Json::object()}});
}

TempHome::~TempHome() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path TempHome::place_standin(const fs::path& dir, std::string_view name) const {
  fs::create_directories(dir);
  const fs::path target = dir / path_from_utf8(name);
  std::error_code ec;
  fs::remove(target, ec);
#ifdef _WIN32
  // Windows runs a batch script through cmd.exe, never a program named like
  // one: the script starts the stand-in and tells it the name it plays.
  // Under Wine a new process now and then ends in Wine's own start-up while
  // many start at once; cmd.exe then sets errorlevel 9009 (which no scenario
  // uses as an exit code), and the start is tried again, as the runner does
  // for the programs it starts itself.
  if (is_batch_script(name)) {
    const std::string start = "\"" + path_to_utf8(fs::path(KINST_STANDIN_PATH).make_preferred()) + "\" %*\r\n";
    const std::string again = "@if errorlevel 9009 if not errorlevel 9010 " + start;
    std::ofstream(target, std::ios::binary) << "@set \"KINST_STANDIN_NAME=" << name << "\"\r\n@" << start << again
                                            << again;
    return target;
  }
#endif
  fs::create_symlink(KINST_STANDIN_PATH, target, ec);
#ifndef _WIN32
  if (ec) fs::create_hard_link(KINST_STANDIN_PATH, target, ec);
#endif
  // No hard link on Windows: a link to a program that runs anywhere (another
  // test's stand-in) cannot be deleted, and tests remove stand-ins to play a
  // missing tool.
  if (ec) fs::copy_file(KINST_STANDIN_PATH, target, fs::copy_options::overwrite_existing);
  return target;
}

void TempHome::set_scenario(Json scenario) {
  scenario["log"] = path_to_utf8(root_ / "standin-calls.jsonl");
  std::ofstream(root_ / "standin-scenario.json", std::ios::binary) << scenario.dump(2);
}

std::vector<Json> TempHome::calls() const {
  std::vector<Json> calls;
  std::ifstream in(root_ / "standin-calls.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) calls.push_back(Json::parse(line));
  }
  return calls;
}

std::vector<fs::path> TempHome::files_holding(std::string_view text) const {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    std::stringstream bytes;
    bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    if (bytes.str().find(text) != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

std::vector<std::vector<std::string>> TempHome::calls_of(std::string_view tool) const {
  std::vector<std::vector<std::string>> out;
  for (const Json& call : calls()) {
    if (fs::path(call["tool"].get<std::string>()).stem() == tool) {
      out.push_back(call["args"].get<std::vector<std::string>>());
    }
  }
  return out;
}

}  // namespace kinst::testing
