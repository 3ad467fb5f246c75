/*
 * Checks decode_body, which turns a raw request body into a JSON object. An empty body reads as an
 * empty object, and a UTF-8 byte order mark is skipped. UTF-16 and UTF-32 bodies, with or without
 * a mark, are recognised and decoded. A repeated key keeps its last value. Anything else throws a
 * 400 DashboardError with one fixed message: a value that is not an object, malformed syntax,
 * bytes that are invalid in their encoding, or nesting deeper than MAX_BODY_DEPTH.
 */
#include "dravik/dashboard/request_body.h"

#include <gtest/gtest.h>

#include "dravik/dashboard/dashboard_error.h"

namespace dravik::dashboard {
namespace {

using namespace std::string_literals;

TEST(DecodeBody, ObjectsInEveryJsonEncoding) {
  struct Case {
    std::string raw;
    std::string decoded;  // json::dump of the result
  };
  // Each expected value is the dump of the decoded object, so astral characters show up as
  // surrogate escapes however they arrived.
  const Case cases[] = {
      {"", "{}"},
      {"{}", "{}"},
      {R"({"a": 1, "a": 2, "b": "\u00e9"})", R"({"a": 2, "b": "\u00e9"})"},
      {"\xEF\xBB\xBF{\"a\": 1}", R"({"a": 1})"},
      {"{\0\"\0a\0\"\0:\0 \0\x31\0}\0"s, R"({"a": 1})"},       // UTF-16LE
      {"\0{\0\"\0a\0\"\0:\0\x31\0}"s, R"({"a": 1})"},          // UTF-16BE
      {"\xFF\xFE{\0\"\0a\0\"\0:\0\x31\0}\0"s, R"({"a": 1})"},  // UTF-16 with BOM
      {"{\0\0\0}\0\0\0"s, "{}"},                               // UTF-32LE
      {"\0\0\0{\0\0\0}"s, "{}"},                               // UTF-32BE
      {"{\"k\": \"\xF0\x9F\x98\x80\"}", R"({"k": "\ud83d\ude00"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump(decode_body(c.raw)), c.decoded) << c.raw;
}

TEST(DecodeBody, RefusesWhatIsNoJsonObject) {
  std::string deep(MAX_BODY_DEPTH + 1, '[');
  deep = "{\"a\": " + deep + std::string(MAX_BODY_DEPTH + 1, ']') + "}";
  const std::string refused[] = {"[1, 2]",       "null",   "3",
                                 "\"x\"",        "{",      "{'a': 1}",
                                 "{\"a\": NaN}", "\xFF{}", "{\"a\": \"\xC3\"}",
                                 "{\0\"\0"s,     deep};
  for (const auto& raw : refused) {
    try {
      decode_body(raw);
      ADD_FAILURE() << "accepted " << raw;
    } catch (const DashboardError& e) {
      EXPECT_EQ(e.status(), 400);
      EXPECT_STREQ(e.what(), "request body is not valid JSON");
    }
  }
  // MAX_BODY_DEPTH - 1 arrays plus the enclosing object make exactly MAX_BODY_DEPTH levels, which
  // is still accepted. The refused case above is two levels deeper.
  std::string nested(MAX_BODY_DEPTH - 1, '[');
  nested = "{\"a\": " + nested + std::string(MAX_BODY_DEPTH - 1, ']') + "}";
  EXPECT_NO_THROW(decode_body(nested));
}

}  // namespace
}  // namespace dravik::dashboard
