#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "json.h"

namespace {

// Runs the headless host through the shell and returns its output lines.
std::string run_host(const std::string& args) {
  std::string cmd = std::string(KINST_HEADLESS_PATH) + " " + args;
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  while (auto n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

TEST(HeadlessHost, PrintsTheAnswerAsOneJsonLine) {
  auto out = run_host("get_installer_info");
  EXPECT_EQ(out, R"({"resolve":{"name":"Kestrune Installer","version":"0.1.1","platform":"windows"}})" "\n");

  out = run_host("nope '{}'");
  EXPECT_EQ(out, R"({"reject":"Command nope not found"})" "\n");

  out = run_host(R"(install_kestrune '{"request":[]}')");
  EXPECT_EQ(out, R"({"reject":"invalid args `request` for command `install_kestrune`: invalid length 0, expected struct KestruneInstallRequest with 6 elements"})" "\n");

  out = run_host("exit_installer");
  EXPECT_EQ(out, R"({"exit":0})" "\n");
}

}  // namespace
