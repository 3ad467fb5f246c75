// The agent tool catalog and the invoke route: what the catalog lists, and
// how the route refuses a call before the tool runs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "api_fixture.h"
#include "dravik/base/text.h"

namespace dravik::dashboard {
namespace {

using ToolsApiTest = ApiFixture;

TEST_F(ToolsApiTest, CatalogListsTheTenToolsInOrderWithTheirParameters) {
  auto [status, reply] = get("/api/tools");
  ASSERT_EQ(status, 200);
  std::vector<std::string> names;
  for (const Json& tool : reply["tools"]) names.push_back(tool["name"]);
  // The order is fixed, and the parameter checks below reach tools by this index: 2 is
  // findReferences, 5 is getIndexStatus and 9 is indexRepo.
  EXPECT_EQ(names,
            (std::vector<std::string>{"documentSymbols", "goToDefinition", "findReferences",
                                      "callHierarchy", "typeHierarchy", "getIndexStatus",
                                      "searchCode", "semanticSearch", "blastRadius", "indexRepo"}));
  // Each tool has a non-empty, one-line description. Its members come in the order name,
  // description, then params last.
  for (const Json& tool : reply["tools"]) {
    const std::string description = tool["description"];
    EXPECT_FALSE(description.empty()) << tool["name"];
    EXPECT_EQ(description.find('\n'), std::string::npos) << tool["name"];
    EXPECT_EQ(std::vector<std::string>({"name", "description", "params"}),
              (std::vector<std::string>{tool.begin().key(), std::next(tool.begin()).key(),
                                        std::prev(tool.end()).key()}));
  }
  // Parameter entries: type text, required and default, in declaration order.
  EXPECT_EQ(reply["tools"][2]["params"],
            (Json::parse(R"([{"name": "repo", "type": "str", "required": true, "default": null},
                             {"name": "symbol", "type": "str", "required": false, "default": null},
                             {"name": "path", "type": "str", "required": false, "default": null},
                             {"name": "line", "type": "int | None", "required": false,
                              "default": null},
                             {"name": "character", "type": "int | None", "required": false,
                              "default": null},
                             {"name": "limit", "type": "int", "required": false, "default": 50},
                             {"name": "offset", "type": "int", "required": false, "default": 0},
                             {"name": "include_tests", "type": "bool", "required": false,
                              "default": true},
                             {"name": "path_prefix", "type": "str | None", "required": false,
                              "default": null}])")));
  // Parameters naming a repository or a query are "str" even when they may
  // be null; other optional ones keep their declared text.
  EXPECT_EQ(
      reply["tools"][5]["params"][1],
      (Json{{"name", "repo_path"}, {"type", "str"}, {"required", false}, {"default", nullptr}}));
  // indexRepo's optional flags keep their declared bool | None type with a null default, unlike
  // repo_path above, which reads as plain str.
  EXPECT_EQ(
      reply["tools"][9]["params"][2],
      (Json{{"name", "scip"}, {"type", "bool | None"}, {"required", false}, {"default", nullptr}}));
  EXPECT_EQ(reply["tools"][9]["params"][1], (Json{{"name", "semantic"},
                                                  {"type", "bool | None"},
                                                  {"required", false},
                                                  {"default", nullptr}}));
}

TEST_F(ToolsApiTest, InvocationRefusalsComeBeforeTheToolRuns) {
  struct Case {
    std::string path;
    Json body;
    int status;
    std::string error;
  };
  // Each of these is answered with an error object and the tool never runs. Tool names are
  // case-sensitive, and an empty name is an unknown tool. Strings are not coerced into integers or
  // booleans, and true is not taken as an integer. limit is capped at 1000. The unknown-parameter
  // message lists the tool's parameters in declaration order. A tool path without /invoke is not a
  // route at all.
  const std::vector<Case> cases = {
      {"/api/tools/searchcode/invoke", Json::object(), 404, "no such tool: searchcode"},
      {"/api/tools//invoke", Json::object(), 404, "no such tool: "},
      {"/api/tools/findReferences/invoke", Json::object(), 400,
       "missing required parameter 'repo'"},
      {"/api/tools/documentSymbols/invoke",
       {{"repo", "x"}},
       400,
       "missing required parameter 'path'"},
      {"/api/tools/findReferences/invoke",
       {{"repo", "x"}, {"symbol", "s"}, {"limit", "9"}},
       400,
       "parameter 'limit' must be an integer, not a string"},
      {"/api/tools/findReferences/invoke",
       {{"repo", "x"}, {"symbol", "s"}, {"limit", true}},
       400,
       "parameter 'limit' must be an integer, not a boolean"},
      {"/api/tools/findReferences/invoke",
       {{"repo", 7}, {"symbol", "s"}},
       400,
       "parameter 'repo' must be a string, not an integer"},
      {"/api/tools/indexRepo/invoke",
       {{"repo_path", "/x"}, {"scip", "yes"}},
       400,
       "parameter 'scip' must be a boolean or null, not a string"},
      {"/api/tools/findReferences/invoke",
       {{"repo", "x"}, {"symbol", "s"}, {"limit", 5000}},
       400,
       "parameter 'limit' must be at most 1000, not 5000"},
      {"/api/tools/goToDefinition/invoke",
       {{"repo", "x"}, {"symbol", "main"}, {"extra", {1, 2}}},
       400,
       "unknown parameter 'extra' — goToDefinition takes repo, symbol, path, line, character, "
       "limit, offset"},
      {"/api/tools/searchCode", Json::object(), 404, "not found: /api/tools/searchCode"},
  };
  for (const Case& c : cases) {
    auto [status, reply] = post(c.path, c.body);
    EXPECT_EQ(status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(reply, (Json{{"error", c.error}})) << c.path << " " << c.body;
  }
  // The invoke path takes POST only, so a GET is 405 rather than 404.
  EXPECT_EQ(get("/api/tools/searchCode/invoke").first, 405);
}

TEST_F(ToolsApiTest, ToolErrorsAreResultsAndNullMembersAreNotGiven) {
  // A failure inside the tool comes back as 200 with the error inside result, unlike the refusals
  // above, which stop before the tool.
  auto [status, reply] =
      post("/api/tools/goToDefinition/invoke", {{"repo", "nowhere"}, {"symbol", "main"}});
  ASSERT_EQ(status, 200);
  EXPECT_EQ(reply["result"], (Json{{"error",
                                    "no such repo: 'nowhere' — getIndexStatus without arguments "
                                    "lists the indexed repositories, and indexRepo indexes "
                                    "another"}}));
  const double elapsed = reply["elapsedMs"];
  EXPECT_GE(elapsed, 0.0);
  // elapsedMs is already rounded to one decimal place, so rounding it again changes nothing.
  EXPECT_EQ(elapsed, text::round_to(elapsed, 1));
  // A member whose value is null counts as not given: without a repository
  // the status lists them all (none here).
  auto [null_status, null_reply] = post("/api/tools/getIndexStatus/invoke", {{"repo", nullptr}});
  EXPECT_EQ(null_status, 200);
  EXPECT_EQ(null_reply["result"]["repositories"], Json::array());
  EXPECT_EQ(null_reply["result"]["total"], 0);
}

TEST_F(ToolsApiTest, SemanticSearchWaitsForTheCallInFlight) {
  std::promise<void> release;
  // A shared_future is copyable, which lets the gate's callable capture it by value.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  // Holds the semantic gate on its own thread until release is set. started tells the test that
  // the gate is taken.
  std::thread holder([&] {
    gate_.run([released, &started] {
      started.set_value();
      released.wait();
      return Json();
    });
  });
  started.get_future().wait();
  // A missing parameter is refused before the gate is asked.
  EXPECT_EQ(post("/api/tools/semanticSearch/invoke", {{"query", "q"}}).first, 400);
  // With every required parameter present this call reaches the gate and queues there. The unknown
  // repo fails only once the tool runs.
  auto waiting = std::async(std::launch::async, [&] {
    return post("/api/tools/semanticSearch/invoke", {{"query", "q"}, {"repo", "nowhere"}});
  });
  // Still pending after 100 ms, so the call is waiting for the held gate.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  // Joining the holder makes sure the gate's first call has returned before the queued result is
  // read.
  holder.join();
  // Its turn came: the tool ran on the worker and answers its own error.
  auto [status, reply] = waiting.get();
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(reply["result"]["error"].get<std::string>().starts_with(
      "no such repo: 'nowhere' — getIndexStatus"));
}

}  // namespace
}  // namespace dravik::dashboard
