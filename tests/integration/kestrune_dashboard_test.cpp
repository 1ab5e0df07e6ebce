// get_kestrune_dashboard_url as the page reaches it: through the registry
// in the headless host, against a temporary home.
#include <gtest/gtest.h>


#include "process/runner.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Each instance owns a fresh temporary home, so every test starts without a kestrune.json unless
// it writes one.
struct DashboardHome {
  TempHome home;
  // This is the file the headless command reads and may create, under the temporary home's
  // .kestrune folder.
  fs::path config = home.home() / ".kestrune" / "kestrune.json";

  // The host's answer line: {"resolve": ...} or {"reject": ...}, as the host
  // wrote it (the runner's masking would hide the address's token).
  Json call() {
    // The raw output limit of 65536 bytes keeps an unmasked copy of stdout, since the masked
    // stdout_text would hide the token the tests compare.
    auto out = run_command(KINST_HEADLESS_PATH, {"get_kestrune_dashboard_url"}, std::chrono::seconds(60), home.env(),
                           RunOptions{.raw_stdout_limit = 1 << 16});
    // A runner failure comes back as a JSON object under a runner key, so the assertions can print
    // it instead of throwing.
    if (!out) return Json{{"runner", out.error().message}};
    // Parsing is done without exceptions; a line that is not JSON is marked discarded, and the raw
    // stdout and stderr are returned for the failure message.
    auto line = Json::parse(out->raw_stdout.value_or(""), nullptr, false);
    return line.is_discarded() ? Json{{"unreadable", out->stdout_text + out->stderr_text}} : line;
  }
  std::string text() const { return testing::read_file(config); }
  void put(const std::string& text) { testing::write_file(config, text); }
};

// With no config file, the command writes one holding a new token of 32 lowercase hex digits with
// '4' at index 12, the version digit of a random UUID written without hyphens, and answers with
// the default port 18789.
TEST(KestruneDashboardCommand, CreatesTheMissingFileWithAToken) {
  DashboardHome h;
  Json answer = h.call();
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  const Json config = Json::parse(h.text());
  const std::string token = config["gateway"]["auth"]["token"];
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(token[12], '4');
  EXPECT_EQ(config["gateway"]["auth"]["mode"], "token");
  EXPECT_EQ(answer["resolve"], "http://127.0.0.1:18789/#token=" + token);
}

// The file uses comments, unquoted keys and a trailing comma; the token is read as is, its outer
// spaces dropped and the rest percent-encoded ('/' becomes %2F, the space %20, é becomes %C3%A9),
// the port 18795 is taken from the file, and the file is not rewritten.
TEST(KestruneDashboardCommand, KeepsAnExistingTokenByteForByte) {
  DashboardHome h;
  const std::string original = "{\n  // kept\n  gateway: { port: 18795, auth: { token: \"  tok/en é \" } },\n}\n";
  h.put(original);
  Json answer = h.call();
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  EXPECT_EQ(answer["resolve"], "http://127.0.0.1:18795/#token=tok%2Fen%20%C3%A9");
  EXPECT_EQ(h.text(), original);
}

// A truncated file is rejected with CONFIG_WRITE_FAILED and left exactly as it was.
TEST(KestruneDashboardCommand, LeavesAnUnparsableFileWithItsMessage) {
  DashboardHome h;
  const std::string original = "{ gateway: { auth: ";
  h.put(original);
  Json answer = h.call();
  ASSERT_TRUE(answer.contains("reject")) << answer.dump();
  EXPECT_EQ(answer["reject"],
            (Json{{"code", "CONFIG_WRITE_FAILED"}, {"message", "无法解析 Kestrune 配置以准备 Gateway 访问令牌。"}}));
  EXPECT_EQ(h.text(), original);
}

}  // namespace
}  // namespace kinst
