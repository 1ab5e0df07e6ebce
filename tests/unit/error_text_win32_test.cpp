// System error texts reach the user as UTF-8 in the system's own language,
// whatever the ANSI code page.  The Windows suite runs the CodePage group a
// second time under a Chinese locale (code page 936), where the C++ runtime's
// own error message arrives as GBK bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/utf8_lossy.h"

namespace kinst {
namespace {

bool has_cjk(std::string_view text) {
  while (!text.empty()) {
    const Utf8Front front = decode_utf8_front(text);
    if (front.valid && front.code_point >= 0x4E00 && front.code_point <= 0x9FFF) return true;
    text.remove_prefix(front.length);
  }
  return false;
}

TEST(CodePage, SystemErrorTextIsUtf8InTheSystemLanguage) {
  // The suite's Chinese pass says which code page it set up.
  if (auto want = process_env().get("KINST_TEST_ACP")) {
    ASSERT_EQ(std::to_string(::GetACP()), *want);
  }
  const struct {
    int code;
    std::string_view tail;
  } cases[] = {
      {ERROR_ACCESS_DENIED, " (os error 5)"},
      {ERROR_FILE_EXISTS, " (os error 80)"},
      {0x7FFF0000, " (os error 2147418112)"},  // no such message: a text still
  };
  for (const auto& c : cases) {
    const std::string text = os::error_text(std::error_code(c.code, std::system_category()));
    EXPECT_EQ(decode_utf8_lossy(text), text) << c.code << ": not UTF-8";
    EXPECT_TRUE(text.ends_with(c.tail)) << text;
    EXPECT_GT(text.size(), c.tail.size()) << "no description: " << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    if (::GetACP() == 936 && c.code != 0x7FFF0000) {
      EXPECT_TRUE(has_cjk(text)) << "not the system's language: " << text;
    }
  }
}

}  // namespace
}  // namespace kinst
