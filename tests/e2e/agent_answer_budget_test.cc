// The agent tools' answers on a generated Python package large enough to
// pass an agent's context window if nothing cut them: hundreds of callers of
// one function (a fifth of them in tests), hundreds of subclasses of one
// class with subclasses of their own, and a file of hundreds of functions.
// Indexed once with the real indexers by `dravik index`.
#include <gtest/gtest.h>

#include <set>

#include "tool_suite.h"

namespace {

using dravik::Json;

// What an agent's context window takes from one answer.
constexpr std::size_t kAnswerLimit = 25'000;

constexpr int kCallerFiles = 8;
constexpr int kCallersPerFile = 40;  // 320 callers in the code
constexpr int kTestCallers = 80;
constexpr int kModels = 300;
constexpr int kBigFileFunctions = 700;

std::vector<std::pair<std::string, std::string>> generated_package() {
  std::vector<std::pair<std::string, std::string>> files = {
      {"pkg/__init__.py", ""},
      {"pkg/core.py",
       "class Base:\n    pass\n\n\ndef target(value: int) -> int:\n    return value + 1\n"}};
  for (int f = 0; f < kCallerFiles; ++f) {
    std::string text = "from pkg.core import target\n";
    for (int i = 0; i < kCallersPerFile; ++i) {
      const std::string n = std::to_string(f * kCallersPerFile + i);
      text +=
          "\n\ndef caller_" + n + "(value: int) -> int:\n    return target(value) + " + n + "\n";
    }
    files.emplace_back("pkg/callers_" + std::to_string(f) + ".py", text);
  }
  std::string tests = "from pkg.core import target\n";
  for (int i = 0; i < kTestCallers; ++i) {
    tests += "\n\ndef test_target_" + std::to_string(i) + "() -> None:\n    assert target(" +
             std::to_string(i) + ") == " + std::to_string(i + 1) + "\n";
  }
  files.emplace_back("tests/test_target.py", tests);
  std::string models = "from pkg.core import Base\n";
  for (int i = 0; i < kModels; ++i) {
    const std::string n = std::to_string(i);
    models += "\n\nclass Model" + n + "(Base):\n    pass\n\n\nclass Special" + n + "(Model" + n +
              "):\n    pass\n";
  }
  files.emplace_back("pkg/models.py", models);
  std::string big;
  for (int i = 0; i < kBigFileFunctions; ++i) {
    big += "def function_number_" + std::to_string(i) + "(first_argument, second_argument):\n" +
           "    return first_argument\n\n\n";
  }
  files.emplace_back("pkg/big.py", big);
  return files;
}

class AgentAnswerBudgetTest : public dravik::testkit::ToolSuite {
 protected:
  static void SetUpTestSuite() {
    make_scratch();
    dravik::testkit::make_git_repo(dir_->path() / "gen", generated_package());
    index(dir_->path() / "gen");
  }

  // The tool's answer, which must fit an agent's context window.
  Json call(const std::string& name, Json arguments) {
    arguments["repo"] = "gen";
    Json answer = ToolSuite::call(name, arguments);
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    EXPECT_LT(answer.dump().size(), kAnswerLimit) << name << " " << arguments.dump();
    return answer;
  }
};

std::set<std::string> names_of(const Json& nodes) {
  std::set<std::string> out;
  for (const Json& node : nodes) out.insert(node["name"].get<std::string>());
  return out;
}

TEST_F(AgentAnswerBudgetTest, CallersComeAPageAtATimeCodeBeforeTests) {
  constexpr int kCallers = kCallerFiles * kCallersPerFile;
  Json first = call("callHierarchy", {{"symbol", "target"}, {"direction", "incoming"}});
  EXPECT_EQ(first["incomingTotal"], kCallers + kTestCallers);
  EXPECT_EQ(first["truncated"], true);
  const std::size_t shown = first["incoming"].size();
  ASSERT_GT(shown, 0u);
  EXPECT_EQ(first["nextOffset"], shown);
  for (const Json& caller : first["incoming"]) {
    EXPECT_TRUE(caller["path"].get<std::string>().starts_with("pkg/")) << caller.dump();
    EXPECT_EQ(caller["siteCount"], 1);
    EXPECT_TRUE(caller["sites"][0]["code"].get<std::string>().starts_with("return target(value)"));
  }
  Json second =
      call("callHierarchy",
           {{"symbol", "target"}, {"direction", "incoming"}, {"offset", first["nextOffset"]}});
  std::set<std::string> both = names_of(first["incoming"]);
  both.merge(names_of(second["incoming"]));
  EXPECT_EQ(both.size(), shown + second["incoming"].size());

  // Asking for many more than fit: the answer still fits, and says where to
  // go on.
  Json most =
      call("callHierarchy", {{"symbol", "target"}, {"direction", "incoming"}, {"limit", 200}});
  EXPECT_EQ(most["truncated"], true);
  EXPECT_EQ(most["nextOffset"], most["incoming"].size());

  Json code_only = call(
      "callHierarchy", {{"symbol", "target"}, {"direction", "incoming"}, {"include_tests", false}});
  EXPECT_EQ(code_only["incomingTotal"], kCallers);
  Json tests_only =
      call("callHierarchy",
           {{"symbol", "target"}, {"direction", "incoming"}, {"path_prefix", "tests/"}});
  EXPECT_EQ(tests_only["incomingTotal"], kTestCallers);
  EXPECT_EQ(tests_only["incoming"][0]["path"], "tests/test_target.py");

  Json references = call("findReferences", {{"symbol", "target"}});
  // The definition, one import per file, and one call per caller.
  EXPECT_EQ(references["total"], 1 + kCallerFiles + 1 + kCallers + kTestCallers);
  EXPECT_EQ(references["references"][0]["isDefinition"], true);
  EXPECT_EQ(references["truncated"], true);
}

// Deeper levels share the budget: every node shown at the first level that
// was followed counts its own subtypes in full.
TEST_F(AgentAnswerBudgetTest, DeepHierarchiesStayWithinTheBudgetAndCountHonestly) {
  Json subtypes =
      call("typeHierarchy", {{"symbol", "Base"}, {"direction", "subtypes"}, {"depth", 3}});
  EXPECT_EQ(subtypes["subtypesTotal"], kModels);
  EXPECT_EQ(subtypes["truncated"], true);
  std::size_t followed = 0;
  for (const Json& model : subtypes["subtypes"]) {
    if (!model.contains("subtypesTotal")) continue;
    ++followed;
    EXPECT_EQ(model["subtypesTotal"], 1) << model.dump();
    ASSERT_EQ(model["subtypes"].size(), 1u);
    EXPECT_EQ(model["subtypes"][0]["name"], "Special" + model["name"].get<std::string>().substr(5));
  }
  EXPECT_GT(followed, 0u);
  call("callHierarchy", {{"symbol", "target"}, {"depth", 5}, {"limit", 200}});
}

TEST_F(AgentAnswerBudgetTest, ALongFileOutlinesPageByPage) {
  std::set<std::string> seen;
  Json page = call("documentSymbols", {{"path", "pkg/big.py"}});
  EXPECT_EQ(page["total"], kBigFileFunctions);
  EXPECT_EQ(page["truncated"], true);
  for (int pages = 0; pages < 20; ++pages) {
    for (const Json& entry : page["symbols"]) seen.insert(entry["name"].get<std::string>());
    if (page["nextOffset"].is_null()) break;
    page = call("documentSymbols",
                {{"path", "pkg/big.py"}, {"offset", page["nextOffset"]}, {"limit", 2000}});
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kBigFileFunctions));
}

}  // namespace
