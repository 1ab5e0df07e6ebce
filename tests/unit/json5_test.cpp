// The JSON5 reader against each feature of the format and the texts it must
// refuse, and the pretty writer's exact output and number round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "support/json5.h"
#include "support/json_writer.h"

namespace kinst {
namespace {

// A bound of 1,073,741,824 bytes, large enough that no text here is refused for size.
constexpr std::size_t kAnySize = std::size_t{1} << 30;

struct Accepted {
  const char* name;
  std::string json5;
  const char* json;  // the same value as plain JSON
};

TEST(Json5Reader, ReadsEveryFeatureOfTheFormat) {
  // An unknown escape such as \q stands for its letter, \v and \0 become control characters, and a
  // surrogate-pair escape joins into one character. 0xFFFFFFFFFFFFFFFF reads as
  // 18446744073709551615, and one more than that in decimal becomes a double. Numbers with a point
  // or exponent, such as 5. and 1e3, read as floating point, 1e-400 underflows to 0.0, and the
  // later of two equal names wins.
  const Accepted cases[] = {
      {"plain JSON", R"({"a": [1, -2, 3.5, "x", true, false, null]})", R"({"a":[1,-2,3.5,"x",true,false,null]})"},
      {"comments", "// head\n{/* in */a: 1, // tail\n b: /* x\n y */ 2} /* end */", R"({"a":1,"b":2})"},
      {"comment ends at U+2028", "// c\u2028 1", "1"},
      {"unquoted names", "{abc: 1, $d: 2, _e: 3, f1: 4, null: 5, true: 6}",
       R"({"abc":1,"$d":2,"_e":3,"f1":4,"null":5,"true":6})"},
      {"Unicode names", "{ümlaut: 1, 名字: 2, ᛮx: 3, a\u0301: 4, a١: 5, a‿b: 6, a\u200Cb: 7, 𝒜: 8}",
       R"({"ümlaut":1,"名字":2,"ᛮx":3,"a)" "\u0301" R"(":4,"a١":5,"a‿b":6,"a)" "\u200C" R"(b":7,"𝒜":8})"},
      {"escaped name", R"({\u0061b: 1, a\u0062c: 2})", R"({"ab":1,"abc":2})"},
      {"single quotes", R"(['it\'s "x"', "it's"])", R"(["it's \"x\"","it's"])"},
      {"escapes", R"('\b\f\n\r\t\v\0\x41\u00e9\uD83D\uDE00\q\/\\')",
       R"("\b\f\n\r\t\u000b\u0000Aé😀q/\\")"},
      {"line continuations", "'a\\\nb\\\r\nc\\\rd\\\u2028e\\\u2029f'", R"("abcdef")"},
      {"raw U+2028, U+2029 and tab in strings", "'a\u2028b\u2029c\td'", "\"a\u2028b\u2029c\\td\""},
      {"hexadecimal", "[0x1F, -0xff, 0XaB, +0x0, 0xFFFFFFFFFFFFFFFF]", "[31,-255,171,0,18446744073709551615]"},
      {"decimal points and signs", "[.5, 5., +1, -.5e1, 1e3, 1E-2, +0.25, 0]", "[0.5,5.0,1,-5.0,1000.0,0.01,0.25,0]"},
      {"trailing commas", "{a: [1, 2,], b: {c: 3,},}", R"({"a":[1,2],"b":{"c":3}})"},
      {"white space", "\uFEFF\v\f{\u00A0a\u2028:\u2029 1\u3000\u1680\u2000\u200A\u202F\u205F,\r\n}\t",
       R"({"a":1})"},
      {"later name wins", "{a: 1, b: 2, a: {c: 3}}", R"({"a":{"c":3},"b":2})"},
      {"64-bit integers",
       "[9223372036854775807, -9223372036854775808, 18446744073709551615, 18446744073709551616]",
       "[9223372036854775807,-9223372036854775808,18446744073709551615,1.8446744073709552e19]"},
      {"far beyond double", "[1e-400, -0e99999, 5e-324]", "[0.0,-0.0,5e-324]"},
  };
  for (const auto& c : cases) {
    auto value = parse_json5(c.json5);
    // On failure the reader's message and byte offset are shown, which locates the first feature
    // not handled.
    ASSERT_TRUE(value.has_value()) << c.name << ": " << value.error().message << " at " << value.error().offset;
    // Comparison is by value, so the expected plain JSON may list members in any order.
    EXPECT_EQ(*value, SortedJson::parse(c.json)) << c.name;
  }
}

// Non-negative integers, hex included, read as unsigned and negative ones as signed, while 1.0 and
// 1e0 stay floating point. Signed infinities read as such, and both NaN spellings give NaN. 1e400
// and the 400-digit integers, too large even for double, read as infinities instead of being
// refused.
TEST(Json5Reader, KeepsNumberKindsAndNonFiniteValues) {
  const std::string huge(400, '9');
  auto value = parse_json5("[1, -1, 1.0, 1e0, 0x10, Infinity, -Infinity, +Infinity, NaN, -NaN, 1e400, -1e400, " +
                           huge + ", -" + huge + "]");
  ASSERT_TRUE(value.has_value());
  const SortedJson& v = *value;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_float());
  EXPECT_TRUE(v[4].is_number_unsigned());
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(v[5].get<double>(), inf);
  EXPECT_EQ(v[6].get<double>(), -inf);
  EXPECT_EQ(v[7].get<double>(), inf);
  EXPECT_TRUE(std::isnan(v[8].get<double>()));
  EXPECT_TRUE(std::isnan(v[9].get<double>()));
  EXPECT_EQ(v[10].get<double>(), inf);
  EXPECT_EQ(v[11].get<double>(), -inf);
  EXPECT_EQ(v[12].get<double>(), inf);
  EXPECT_EQ(v[13].get<double>(), -inf);
}

// Members are ordered by byte comparison of their names. B sorts before a, the space in 'a b'
// sorts before the b of ab, and é, whose UTF-8 bytes are above ASCII, comes last.
TEST(Json5Reader, OrdersMembersByTheirBytes) {
  auto value = parse_json5("{b: 1, B: 2, a: 3, ab: 4, 'a b': 5, é: 6, z: 7}");
  ASSERT_TRUE(value.has_value());
  std::string order;
  for (const auto& [name, _] : value->items()) order += name + ",";
  EXPECT_EQ(order, "B,a,a b,ab,b,z,é,");
}

// Spellings are strict. Leading zeros, octal-style escapes, lone or unpaired surrogate escapes, a
// literal in the wrong case such as -Nan, and name escapes that yield a character not allowed at
// that place are all refused.
TEST(Json5Reader, RefusesEverythingElse) {
  const std::string refused[] = {
      // no value, unfinished or broken structure
      "", "  ", "// only a comment", "{a: 1", "[1, 2", "[,]", "{,}", "[1,,2]", "{a: 1,,}", "{a 1}", "{a: }",
      "{: 1}", "[1 2]", "1 2", "{} x", "]", "}",
      // numbers
      "01", "00", "-01", "0x", "0xg", "1e", "1e+", ".", "+", "-", "1.5.5", "+-1", ".e5", "0x1.5", "inf",
      "infinity", "nan", "Infinityx", "-Nan", "1x", "undefined", "True", "NULL", "nul",
      // strings
      "'abc", "'a\nb'", "'a\rb'", R"("a')", R"('\1')", R"('\01')", R"('\x4')", R"('\u12')", R"('\uD800')",
      R"('\uDC00')", R"('\uD800\u0041')", R"('\uD800x')", "'\\", "abc",
      // names
      "{1a: 1}", "{a-b: 1}", R"({\u0031: 1})", R"({a\u002Db: 1})", R"({\x61: 1})", "{a b: 1}", "{\u00B7a: 1}",
      // comments
      "/* unterminated", "/ /", "{a: 1}/", "1 /",
      // not white space in JSON5
      "\u0085 1", "\u200B1", "\u180E1",
      // ill-formed UTF-8, wherever it stands
      "'\xC3'", "\xFF", "/* \xC0\xAF */1", "// \xED\xA0\x80\n1", "{\xE4\xB8: 1}", "'\xF4\x90\x80\x80'",
      std::string("'a\0b", 4) + "\xC3'",
  };
  // The last text is built with an explicit length of 4 so its NUL byte survives, which shows that
  // ill-formed UTF-8 after a NUL is still found.
  for (const auto& text : refused) {
    EXPECT_FALSE(parse_json5(text).has_value()) << "accepted: " << text;
  }
}

TEST(Json5Reader, LimitsNestingDepth) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // Exactly kJson5MaxDepth levels read, and one more is refused, whether the levels are arrays or
  // objects.
  EXPECT_TRUE(parse_json5(nested(kJson5MaxDepth, '[', ']')).has_value());
  EXPECT_FALSE(parse_json5(nested(kJson5MaxDepth + 1, '[', ']')).has_value());
  std::string objects;
  for (std::size_t i = 0; i <= kJson5MaxDepth; ++i) objects += "{a:";
  objects += "1" + std::string(kJson5MaxDepth + 1, '}');
  EXPECT_FALSE(parse_json5(objects).has_value());
  // Far past the limit (the stack would not survive unbounded recursion).
  auto deep = parse_json5(nested(1'000'000, '[', ']'));
  ASSERT_FALSE(deep.has_value());
  // The offset is that of the bracket at index kJson5MaxDepth, the first one past the limit, so
  // the refusal is raised as that level opens.
  EXPECT_EQ(deep.error().offset, kJson5MaxDepth);
}

TEST(PrettyJsonWriter, WritesTheConfigurationFileFormat) {
  auto value = parse_json5(R"({z: [], y: {}, a: [1, {b: 'é"\\/', c: '\u0001\u007f\n'}], n: null, f: 0.1})");
  ASSERT_TRUE(value.has_value());
  auto text = write_pretty_json(*value, kAnySize);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": \"é\\\"\\\\/\",\n"
            "      \"c\": \"\\u0001\x7f\\n\"\n"
            "    }\n"
            "  ],\n"
            "  \"f\": 0.1,\n"
            "  \"n\": null,\n"
            "  \"y\": {},\n"
            "  \"z\": []\n"
            "}");
  // An empty object is written on one line.
  EXPECT_EQ(write_pretty_json(SortedJson::object(), kAnySize).value(), "{}");
}

// Each number is written, read back, and compared by value and by kind, so unsigned, signed and
// floating forms survive. 1000.0 must come back as floating point, not as 1000.
TEST(PrettyJsonWriter, NumbersReadBackEqualAndOfTheSameKind) {
  const char* numbers[] = {"-9223372036854775808", "9223372036854775807", "18446744073709551615", "0", "-0.0",
                           "0.1", "1e300", "5e-324", "2.2250738585072014e-308", "123456789.125", "1e21",
                           "-1.7976931348623157e308", "1000.0"};
  for (const char* n : numbers) {
    auto value = parse_json5(n);
    ASSERT_TRUE(value.has_value()) << n;
    auto text = write_pretty_json(*value, kAnySize);
    ASSERT_TRUE(text.has_value()) << n;
    auto back = parse_json5(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(*back, *value) << n << " written as " << *text;
    EXPECT_EQ(back->type(), value->type()) << n << " written as " << *text;
    // -0.0 equals 0.0, so the sign bit is compared separately for floating values.
    if (value->is_number_float()) {
      EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(value->get<double>())) << n;
    }
  }
}

TEST(PrettyJsonWriter, NegativeZeroKeepsItsSign) {
  // JSON has no integer negative zero: -0 comes back as -0.0, which every
  // reader takes as negative zero (a reader of "-0" may take integer 0).
  const struct {
    const char* json5;
    const char* written;
  } cases[] = {
      {"-0", "-0.0"}, {"-0x0", "-0.0"}, {"-0.0", "-0.0"}, {"-0e5", "-0.0"}, {"0", "0"}, {"+0", "0"}, {"-.0", "-0.0"},
  };
  // +0 stays the integer 0, while -0 in any spelling, hex included, is written as -0.0.
  for (const auto& c : cases) {
    auto value = parse_json5(c.json5);
    ASSERT_TRUE(value.has_value()) << c.json5;
    EXPECT_EQ(write_pretty_json(*value, kAnySize).value(), c.written) << c.json5;
  }
}

// NaN and infinities anywhere in the value have no JSON form, including 1e999, which reads as
// infinity. A string holding an ill-formed UTF-8 byte is refused the same way.
TEST(PrettyJsonWriter, RefusesWhatJsonCannotHold) {
  for (const char* text : {"NaN", "[1, {a: Infinity}]", "{a: [-Infinity]}", "1e999"}) {
    auto value = parse_json5(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(write_pretty_json(*value, kAnySize), std::unexpected(JsonWriteError::NoJsonForm)) << text;
  }
  EXPECT_EQ(write_pretty_json(SortedJson("\xC3"), kAnySize), std::unexpected(JsonWriteError::NoJsonForm));
}

// Indentation makes short elements deep down many times larger than they
// were read; the text is built only up to the bound.  Exactly the bound is
// written; one byte less, or a bound passed in the middle of a long string,
// refuses it.
TEST(PrettyJsonWriter, StopsAtItsBound) {
  // Forty levels of arrays holding two hundred short elements, so indentation multiplies the text.
  std::string deep = std::string(40, '[');
  for (int i = 0; i < 200; ++i) deep += "1,";
  deep += "{a: 'é'}" + std::string(40, ']');
  // One string of 20,000 bytes, so a bound of 10,000 falls inside it.
  const std::string long_string = "{a: '" + std::string(20'000, 'x') + "', b: 1}";
  for (const std::string& text : {deep, long_string}) {
    auto value = parse_json5(text);
    ASSERT_TRUE(value.has_value());
    const std::string whole = write_pretty_json(*value, kAnySize).value();
    EXPECT_EQ(write_pretty_json(*value, whole.size()), whole);
    // A bound one byte short of the whole text, a bound inside it, and zero each give TooLarge
    // rather than a cut text.
    for (std::size_t bound : {whole.size() - 1, std::size_t{10'000}, std::size_t{0}}) {
      EXPECT_EQ(write_pretty_json(*value, bound), std::unexpected(JsonWriteError::TooLarge)) << bound;
    }
  }
  // deep is 489 bytes, so its written form must exceed 14,670 bytes.
  EXPECT_GT(write_pretty_json(*parse_json5(deep), kAnySize)->size(), 30 * deep.size());
}

}  // namespace
}  // namespace kinst
