#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/json.h"

namespace {

#ifdef _WIN32
// The line goes through cmd.exe /c, which drops the outermost pair of quotes
// (so the whole line gets one more pair); the program itself reads "..." with
// \" inside as one argument.  Text mode turns the host's CR LF back into LF.
std::string quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + '"';
}
std::string command_line(const std::string& program, const std::string& args) {
  return "\"" + quote(std::filesystem::path(program).make_preferred().string()) + " " + args + "\"";
}
FILE* open_pipe(const std::string& cmd) { return _popen(cmd.c_str(), "r"); }
void close_pipe(FILE* pipe) { _pclose(pipe); }
#else
std::string quote(const std::string& arg) { return "'" + arg + "'"; }
std::string command_line(const std::string& program, const std::string& args) {
  return program + " " + args;
}
FILE* open_pipe(const std::string& cmd) { return popen(cmd.c_str(), "r"); }
void close_pipe(FILE* pipe) { pclose(pipe); }
#endif

// Runs the headless host through the shell and returns its output lines.
std::string run_host(const std::string& args) {
  std::string out;
  FILE* pipe = open_pipe(command_line(KINST_HEADLESS_PATH, args));
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  while (auto n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  close_pipe(pipe);
  return out;
}

TEST(HeadlessHost, PrintsTheAnswerAsOneJsonLine) {
  auto out = run_host("get_installer_info");
  EXPECT_EQ(out, R"({"resolve":{"name":"Kestrune Installer","version":"0.1.1","platform":"windows"}})" "\n");

  out = run_host("nope " + quote("{}"));
  EXPECT_EQ(out, R"({"reject":"Command nope not found"})" "\n");

  out = run_host("install_kestrune " + quote(R"({"request":[]})"));
  EXPECT_EQ(out, R"({"reject":"invalid args `request` for command `install_kestrune`: invalid length 0, expected struct KestruneInstallRequest with 6 elements"})" "\n");

  // Nesting past the shell's limit is refused like a bad argument.
  out = run_host("install_kestrune " + quote(R"({"request":)" + std::string(200, '[') + std::string(200, ']') + "}"));
  EXPECT_EQ(out, R"({"reject":"invalid args `request` for command `install_kestrune`: recursion limit exceeded"})" "\n");

  out = run_host("exit_installer");
  EXPECT_EQ(out, R"({"exit":0})" "\n");
}

}  // namespace
