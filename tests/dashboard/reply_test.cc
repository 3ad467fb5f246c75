#include "dravik/dashboard/reply.h"

#include <gtest/gtest.h>

#include <limits>

namespace dravik::dashboard {
namespace {

TEST(ReplyJson, AsciiTextWithNullForNonFiniteNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  // Members keep their insertion order in the text, so z is written before a.
  Json payload = {{"z", "caf\u00e9 \U0001F600\n\""},
                  {"a", 12.0},
                  {"n", std::numeric_limits<double>::quiet_NaN()},
                  {"list", {1, -inf, 0.1, true, nullptr}}};
  EXPECT_EQ(reply_json_text(payload),
            R"({"z": "caf\u00e9 \ud83d\ude00\n\"", "a": 12.0, "n": null, )"
            R"("list": [1, null, 0.1, true, null]})");
}

TEST(ReplyJson, RepliesCarryTheirHeadersAndAnUnwritablePayloadIs500) {
  Reply ok = json_reply(404, Json{{"error", "not found: /x"}});
  EXPECT_EQ(ok.status, 404);
  EXPECT_EQ(ok.headers, (decltype(ok.headers){{"Content-Type", "application/json"}}));
  EXPECT_EQ(ok.body, R"({"error": "not found: /x"})");

  std::string failure;
  // Binary data has no JSON text form, so writing fails. The caller's string gets the reason, and
  // the body becomes that reason wrapped as an error object.
  Reply bad = json_reply(200, Json{{"blob", Json::binary({1, 2})}}, &failure);
  EXPECT_EQ(bad.status, 500);
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(bad.body, reply_json_text(Json{{"error", failure}}));

  Reply asset = asset_reply("app.js", "x");
  EXPECT_EQ(asset.headers,
            (decltype(asset.headers){
                {"Content-Type", "text/javascript; charset=utf-8"},
                {"Cache-Control", "no-cache"},
                {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}}));
  EXPECT_EQ(asset_reply("README", "").headers.front().second, "application/octet-stream");
}

}  // namespace
}  // namespace dravik::dashboard
