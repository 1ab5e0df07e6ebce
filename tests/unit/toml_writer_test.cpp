// The TOML writer: what it writes must read back as the same document, for
// the keys and strings that toml++'s own writer gets wrong too.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "support/toml_writer.h"

namespace kinst {
namespace {

constexpr std::size_t kAnySize = std::size_t{1} << 30;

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
  const std::string written = write_toml(document, kAnySize).value();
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
  EXPECT_EQ(write_toml(document, kAnySize).value(),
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

// The ways the text outgrows the file read: a header repeats its table's
// whole name, quoted keys are escaped again in every header, an array of
// tables repeats its name for every element, and inline values gain
// blanks.  A text of exactly the bound is written; one byte less refuses it.
TEST(TomlWriter, StopsAtItsBound) {
  const char* texts[] = {
      "[aaaaaaaaaaaaaaaaaaaaaaaa]\nk0.x = 1\nk1.x = 1\nk2.x = 1\nk3.x = 1\n",
      "['\"\"\"\"\"\"\"\"'.b]\nc.x = 1\nd.x = 1\n[a]\nz = 1\n",
      "[[aaaaaaaaaaaaaaaa]]\nk.x = 1\n[[aaaaaaaaaaaaaaaa]]\n[[aaaaaaaaaaaaaaaa]]\n",
      "a = [[[1,2],[3,4]],[[5,6],{b='\"'}]]\n",
      "a = 'tab\tand \"quotes\"'\nb = 1\n",
  };
  for (const char* text : texts) {
    const toml::table document = toml::parse(text);
    const std::string whole = write_toml(document, kAnySize).value();
    EXPECT_EQ(write_toml(document, whole.size()).value(), whole) << text;
    for (std::size_t bound : {whole.size() - 1, whole.size() / 2, std::size_t{0}}) {
      EXPECT_FALSE(write_toml(document, bound).has_value()) << text << " at " << bound;
    }
  }
  EXPECT_EQ(write_toml(toml::table{}, 0).value(), "");
}

}  // namespace
}  // namespace kinst
