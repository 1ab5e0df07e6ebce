// The version line of a pyproject.toml, as the Hermes installer reads the
// published one: the first line keyed version anywhere in the file.
#include <gtest/gtest.h>

#include "installer/hermes/published_version.h"

namespace kinst::hermes {
namespace {

TEST(HermesPublishedVersion, ReadsTheFirstUsableVersionLine) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> version;
  } cases[] = {
      {"double_quotes", "[project]\nname = \"hermes-agent\"\nversion = \"0.4.1\"\n", "0.4.1"},
      {"single_quotes_crlf", "[project]\r\nversion = '1.2.3'\r\n", "1.2.3"},
      {"only_quotes_skipped", "version = \"\"\nversion = '\"'\nversion = 2.0\n", "2.0"},
      {"no_sections_known", "[tool.other]\nversion = \"9\"\n[project]\nversion = \"1\"\n", "9"},
      {"first_equals_splits", "version = \"a=b\"\n", "a=b"},
      {"blanks_around_key", "  version\t=  3.1  ", "3.1"},
      {"other_keys", "requires-python = \">=3.11\"\nversions = \"1\"\nmy_version = \"2\"\n", std::nullopt},
      {"no_equals", "version\n\"1.0\"\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"html", "<html><body>404: Not Found</body></html>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_pyproject_version(c.text), c.version) << c.name;
}

}  // namespace
}  // namespace kinst::hermes
