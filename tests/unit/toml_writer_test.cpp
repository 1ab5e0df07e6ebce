// The TOML writer: what it writes must read back as the same document, for
// the keys and strings that toml++'s own writer gets wrong too.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "support/toml_writer.h"

namespace kinst {
namespace {

TEST(TomlWriter, KeysAndStringsReadBackExactly) {
  const std::string_view texts[] = {
      "",
      "O'Brien",
      "tab\there",
      "line\nfeed",
      "\nstarts with a line feed",
      "three ''' quotes\nand a line",
      "\"\"\" and \\",
      "carriage\r\nreturn",
      "controls \x01\x1f\x7f\b\f",
      "a.b",
      "with space",
      "bare-key_1",
      "中文 and ünïcode",
  };
  toml::table document;
  toml::table* nested = document.insert_or_assign("nested", toml::table{}).first->second.as_table();
  toml::array* array = document.insert_or_assign("array", toml::array{}).first->second.as_array();
  for (std::string_view text : texts) {
    document.insert_or_assign(text, text);
    nested->insert_or_assign(text, toml::table{{"v", 1}});  // each a section of its own
    array->push_back(text);
  }
  const std::string written = write_toml(document);
  try {
    EXPECT_EQ(toml::parse(written), document) << written;
  } catch (const toml::parse_error& e) {
    ADD_FAILURE() << e.description() << "\n" << written;
  }
}

TEST(TomlWriter, SectionsFollowPlainValuesInKeyOrder) {
  const toml::table document = toml::parse(R"(
z = 1
inline = { b = 2, a = { c = 1 } }
points = [{ x = 1 }, { x = 2 }]
[c]
v = 1.0
[[aa]]
n = 1
[aa.sub]
k = 10
[[aa]]
[b.only.sections]
deep = 1979-05-27
[empty]
)");
  EXPECT_EQ(write_toml(document),
            "inline = { a = { c = 1 }, b = 2 }\n"
            "points = [{ x = 1 }, { x = 2 }]\n"
            "z = 1\n"
            "\n[[aa]]\n"
            "n = 1\n"
            "\n[aa.sub]\n"
            "k = 10\n"
            "\n[[aa]]\n"
            "\n[b.only.sections]\n"
            "deep = 1979-05-27\n"
            "\n[c]\n"
            "v = 1.0\n"
            "\n[empty]\n");
}

}  // namespace
}  // namespace kinst
