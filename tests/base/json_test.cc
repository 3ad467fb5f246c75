// Expected texts are what CPython 3.11's json.dumps writes for the same value.
#include "dravik/base/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "dravik/base/error.h"
#include "dravik/base/json_parse.h"

namespace dravik::json {
namespace {

// Each input is parsed once and dumped four ways, each changing one option from the default, so a
// row shows what that option alone does: in the first row compact drops the space after every
// comma and colon, and sort_keys moves "a" before "b" while the array keeps its order.
TEST(JsonDumpTest, MatchesPythonDumps) {
  struct Case {
    std::string input;    // parsed, then dumped with each option set
    std::string plain;    // json.dumps(v)
    std::string unicode;  // ensure_ascii=False
    std::string compact;  // separators=(",", ":")
    std::string sorted;   // sort_keys=True
  };
  const Case cases[] = {
      {
          R"({"b": 1, "a": [1, 2.0, null, true, false], "c": {}})",
          R"({"b": 1, "a": [1, 2.0, null, true, false], "c": {}})",
          R"({"b": 1, "a": [1, 2.0, null, true, false], "c": {}})",
          R"({"b":1,"a":[1,2.0,null,true,false],"c":{}})",
          R"({"a": [1, 2.0, null, true, false], "b": 1, "c": {}})",
      },
      {
          R"([])",
          R"([])",
          R"([])",
          R"([])",
          R"([])",
      },
      {
          R"({})",
          R"({})",
          R"({})",
          R"({})",
          R"({})",
      },
      {
          "\"tab\\there \\\"q\\\" back\\\\slash \\u0000\\u001f \x7f \\b\\f\\r\\n/\"",
          R"("tab\there \"q\" back\\slash \u0000\u001f \u007f \b\f\r\n/")",
          "\"tab\\there \\\"q\\\" back\\\\slash \\u0000\\u001f \x7f \\b\\f\\r\\n/\"",
          R"("tab\there \"q\" back\\slash \u0000\u001f \u007f \b\f\r\n/")",
          R"("tab\there \"q\" back\\slash \u0000\u001f \u007f \b\f\r\n/")",
      },
      {
          "\"héllo 😀 \xe2\x80\xa8 ä�\"",
          R"("h\u00e9llo \ud83d\ude00 \u2028 \u00e4\ufffd")",
          "\"héllo 😀 \xe2\x80\xa8 ä�\"",
          R"("h\u00e9llo \ud83d\ude00 \u2028 \u00e4\ufffd")",
          R"("h\u00e9llo \ud83d\ude00 \u2028 \u00e4\ufffd")",
      },
      {
          R"([1e+16, 0.1, -0.0, 1e-05, 3, -7, 18446744073709551615, -9223372036854775808, 1.5e+300, 100.0])",
          R"([1e+16, 0.1, -0.0, 1e-05, 3, -7, 18446744073709551615, -9223372036854775808, 1.5e+300, 100.0])",
          R"([1e+16, 0.1, -0.0, 1e-05, 3, -7, 18446744073709551615, -9223372036854775808, 1.5e+300, 100.0])",
          R"([1e+16,0.1,-0.0,1e-05,3,-7,18446744073709551615,-9223372036854775808,1.5e+300,100.0])",
          R"([1e+16, 0.1, -0.0, 1e-05, 3, -7, 18446744073709551615, -9223372036854775808, 1.5e+300, 100.0])",
      },
      {
          R"({"z": {"y": [[], {}], "x": "é"}, "ä": 1, "B": 2, "a": 3, "😀": 4, "中": 5, "": [{"k": null}]})",
          R"({"z": {"y": [[], {}], "x": "\u00e9"}, "\u00e4": 1, "B": 2, "a": 3, "\ud83d\ude00": 4, "\u4e2d": 5, "": [{"k": null}]})",
          R"({"z": {"y": [[], {}], "x": "é"}, "ä": 1, "B": 2, "a": 3, "😀": 4, "中": 5, "": [{"k": null}]})",
          R"({"z":{"y":[[],{}],"x":"\u00e9"},"\u00e4":1,"B":2,"a":3,"\ud83d\ude00":4,"\u4e2d":5,"":[{"k":null}]})",
          R"({"": [{"k": null}], "B": 2, "a": 3, "z": {"x": "\u00e9", "y": [[], {}]}, "\u00e4": 1, "\u4e2d": 5, "\ud83d\ude00": 4})",
      },
  };
  // The four expectations share no other marker, so SCOPED_TRACE labels each failure with the
  // row's input.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Json value = parse(c.input);
    EXPECT_EQ(dump(value), c.plain);
    EXPECT_EQ(dump(value, {.ensure_ascii = false}), c.unicode);
    EXPECT_EQ(dump(value, {.compact = true}), c.compact);
    EXPECT_EQ(dump(value, {.sort_keys = true}), c.sorted);
  }
}

// All three options together on the last row's object: no spaces after separators, non-ASCII
// characters written raw, and keys sorted at every level including the nested "z" object.
TEST(JsonDumpTest, CombinesOptions) {
  const Json value = parse(
      R"({"z": {"y": [[], {}], "x": "é"}, "ä": 1, "B": 2, "a": 3, "😀": 4, "中": 5, "": [{"k": null}]})");
  EXPECT_EQ(dump(value, {.compact = true, .ensure_ascii = false, .sort_keys = true}),
            R"({"":[{"k":null}],"B":2,"a":3,"z":{"x":"é","y":[[],{}]},"ä":1,"中":5,"😀":4})");
}

// NaN and the infinities come out as the bare words NaN, Infinity and -Infinity, which strict JSON
// has no spelling for; 1.0 keeps its .0 and 5e-324, the smallest subnormal, is written as short as
// repr writes it.
TEST(JsonDumpTest, WritesSpecialFloatsAsPythonDoes) {
  const Json value = Json::array({std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1.0, 5e-324});
  EXPECT_EQ(dump(value), "[NaN, Infinity, -Infinity, 1.0, 5e-324]");
}

TEST(JsonDumpTest, ReplacesInvalidUtf8) {
  EXPECT_EQ(dump(Json("a\xff")), R"("a\ufffd")");
  EXPECT_EQ(dump(Json("a\xff"), {.ensure_ascii = false}), "\"a\xef\xbf\xbd\"");
}

TEST(JsonParseTest, KeepsMemberOrderAndRejectsInvalidText) {
  const Json value = parse(" {\"b\": [1, 2.5, \"\\u00e9\\ud83d\\ude00\"], \"a\": null}\n");
  EXPECT_EQ(value.begin().key(), "b");
  EXPECT_EQ(value["b"][2], "é😀");
  // Each text must throw ValueError: empty input, an unclosed object, a trailing comma, single
  // quotes, a cut-off literal, two top-level values and an invalid byte inside a string, which
  // parse refuses even though dump replaces it.
  for (const char* bad : {"", "{", "[1,]", "{'a': 1}", "nul", "1 2", "\"\xff\""}) {
    EXPECT_THROW(parse(bad), ValueError) << bad;
  }
}

// Past the members looked for one by one, a repeated key still keeps its
// first place and its last value, as in a small object.
TEST(JsonParseTest, ObjectsOfManyMembersKeepOrderAndTheLastValueOfARepeatedKey) {
  // 1000 distinct keys k0 to k999, then three repeats at the end: k3 and k700 get string values,
  // and k1 gets an object whose own key repeats.
  std::string text = "{";
  for (int i = 0; i < 1000; ++i)
    text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += "\"k3\": \"third\", \"k700\": \"late\", \"k1\": {\"k1\": 1, \"k1\": 2}}";
  const Json value = parse(text);
  // The three repeats add no members, so the count stays at 1000.
  ASSERT_EQ(value.size(), 1000u);
  // k3 stays at index 3 and k700 at index 700 even though their values now come from the end of
  // the text.
  EXPECT_EQ(std::next(value.begin(), 3).key(), "k3");
  EXPECT_EQ(value["k3"], "third");
  EXPECT_EQ(std::next(value.begin(), 700).key(), "k700");
  EXPECT_EQ(value["k700"], "late");
  // The inner object keeps the later of its two k1 values, 2.
  EXPECT_EQ(value["k1"], (Json{{"k1", 2}}));
  EXPECT_EQ(value["k999"], 999);
  // dump writes members in stored order, so equal dumps show that Json::parse gives the same order
  // as well as the same values.
  EXPECT_EQ(dump(value), dump(Json::parse(text)));
}

// A value inside more than max_depth open containers is refused; an empty
// container at that depth is not.
TEST(JsonParseTest, RefusesValuesNestedPastTheDepthGiven) {
  // nested(3, "1") gives "[[[1]]]": depth brackets on each side of inner.
  const auto nested = [](int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  // With max_depth 4, a 1 inside four arrays is at the limit and passes; five empty arrays pass
  // because the fifth holds no value, but six fail because the fifth array is then a value inside
  // five.
  EXPECT_NO_THROW(parse_nested(nested(4, "1"), 4));
  EXPECT_NO_THROW(parse_nested(nested(5, ""), 4));
  // Plain parse takes 200 levels, so any limit of its own lies above that.
  EXPECT_NO_THROW(parse(nested(200, "1")));
  for (const std::string& deep :
       {nested(5, "1"), nested(6, ""), "{\"a\": " + nested(4, "{\"b\": 1}") + "}"}) {
    try {
      parse_nested(deep, 4);
      // Reached only if parse_nested returned; the catch also checks the exact message, so a
      // ValueError for bad syntax would not pass.
      ADD_FAILURE() << deep;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "nested too deeply") << deep;
    }
  }
}

}  // namespace
}  // namespace dravik::json
