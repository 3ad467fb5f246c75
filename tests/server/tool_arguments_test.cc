#include "dravik/server/tool_arguments.h"

#include <gtest/gtest.h>

#include "dravik/server/agent_tools.h"

namespace dravik::server {
namespace {

const ToolDescriptor& descriptor(std::string_view name) {
  const AgentTool* tool = find_agent_tool(name);
  EXPECT_NE(tool, nullptr) << name;
  return tool->descriptor;
}

// JSON Schema counts a number without a fraction as an integer, and so does
// binding; a fraction, or a number beyond a 64-bit integer, is refused.
TEST(ToolArguments, TakesANumberWithoutAFractionAsAnInteger) {
  const ToolArguments bound = ToolArguments::bind(
      descriptor("searchCode"), Json::parse(R"({"query": "x", "limit": 2.0, "offset": 0.0})"));
  EXPECT_EQ(bound.integer("limit"), 2);
  EXPECT_EQ(bound.integer("offset"), 0);
  for (const char* limit : {"2.5", "1e300", "-0.5"}) {
    const Json body = Json::parse(std::string(R"({"query": "x", "limit": )") + limit + "}");
    EXPECT_THROW(ToolArguments::bind(descriptor("searchCode"), body), ToolArgumentError) << limit;
  }
  // Bounds hold for the integral number as for the integer.
  try {
    ToolArguments::bind(descriptor("searchCode"), Json::parse(R"({"query": "x", "limit": 0.0})"));
    FAIL() << "limit 0.0 bound";
  } catch (const ToolArgumentError& e) {
    EXPECT_STREQ(e.what(), "parameter 'limit' must be at least 1, not 0");
  }
}

// A misspelt parameter is named with the closest known one; a name far
// from every parameter gets the list alone.
TEST(ToolArguments, RefusesAnUnknownParameterNamingTheKnownOnes) {
  const auto refusal = [](std::string_view tool, const Json& body) -> std::string {
    try {
      ToolArguments::bind(descriptor(tool), body);
    } catch (const ToolArgumentError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(refusal("searchCode", {{"query", "x"}, {"Limit", 3}}),
            "unknown parameter 'Limit' (did you mean 'limit'?) — searchCode takes query, repo, "
            "limit, offset");
  EXPECT_EQ(refusal("searchCode", {{"query", "x"}, {"language", "go"}}),
            "unknown parameter 'language' — searchCode takes query, repo, limit, offset");
  // A long name is cut where the refusal repeats it.
  EXPECT_EQ(refusal("searchCode", {{"query", "x"}, {std::string(100'000, 'q'), 1}}),
            "unknown parameter '" + std::string(64, 'q') +
                "…' — searchCode takes query, repo, limit, offset");
  // A null member is a member too.
  EXPECT_EQ(refusal("semanticSearch", {{"query", "x"}, {"repo", "r"}, {"path", nullptr}}),
            "unknown parameter 'path' — semanticSearch takes query, repo, limit, offset");
  // The alternatives of a position: null counts as not given.
  EXPECT_EQ(refusal("goToDefinition", {{"repo", "r"}, {"symbol", nullptr}, {"path", "a.py"}}),
            "give symbol (a name such as \"Class.method\"), or path and line (1-based) of a "
            "place that uses or declares it");
  EXPECT_EQ(refusal("goToDefinition", {{"repo", "r"}, {"path", "a.py"}, {"line", 2}}), "");
  EXPECT_EQ(refusal("goToDefinition", {{"repo", "r"}, {"symbol", "f"}, {"path", "a.py"}}), "");
}

}  // namespace
}  // namespace dravik::server
