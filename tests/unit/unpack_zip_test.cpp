#include <gtest/gtest.h>

#include "support/files.h"
#include "support/loopback_server.h"
#include "support/unpack_zip.h"

namespace kinst::testing {
namespace {

TEST(UnpackZip, UnpacksOrRefusesTheWholeArchive) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    bool accepted;
  } cases[] = {
      {{{"node-v22.19.0-win-x64/", ""}, {"node-v22.19.0-win-x64/node.exe", "exe"}}, true},
      {{{"ok.txt", "x"}, {"../evil.txt", "x"}}, false},
      {{{"ok.txt", "x"}, {"a/../../evil.txt", "x"}}, false},
      {{{"/tmp/evil.txt", "x"}}, false},
  };
  for (const auto& tc : cases) {
    TempDir dir;
    auto zip = dir.path() / "a.zip";
    write_file(zip, make_zip(tc.entries));
    auto dest = dir.path() / "out" / "inner";
    auto result = unpack_zip(zip, dest);
    EXPECT_EQ(result.has_value(), tc.accepted) << tc.entries.back().first;
    if (tc.accepted) {
      EXPECT_TRUE(std::filesystem::is_regular_file(dest / "node-v22.19.0-win-x64/node.exe"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dest / "ok.txt"));
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "evil.txt"));
    }
  }
}

}  // namespace
}  // namespace kinst::testing
