// The operator actions: how their bodies are read, how the spawner's answer
// becomes the reply, and forget with its confirmation.
#include "api_fixture.h"
#include "dravik/dashboard/action_args.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/jobs/build_lock.h"
#include "expect_error.h"

namespace dravik::dashboard {
namespace {

using ActionsTest = ApiFixture;

// choice reads a member as three states: missing or null gives nullopt, and any other value gives
// its truth. Per the rows, nonzero numbers and non-empty strings, arrays and objects are true,
// while 0, 0.0, "", [] and {} are false. The text "no" counts as true because for a string only
// emptiness matters.
TEST(ActionArgs, TruthValuesOfTheSemanticAndScipMembers) {
  struct Case {
    Json body;
    std::optional<bool> semantic;
    std::optional<bool> scip;
  } cases[] = {
      {Json::object(), std::nullopt, std::nullopt},
      {{{"semantic", nullptr}, {"scip", nullptr}}, std::nullopt, std::nullopt},
      {{{"semantic", 1}, {"scip", 0}}, true, false},
      {{{"semantic", 0.0}, {"scip", 0.5}}, false, true},
      {{{"semantic", ""}, {"scip", "no"}}, false, true},
      {{{"semantic", "x"}, {"scip", false}}, true, false},
      {{{"semantic", Json::array()}, {"scip", Json::object()}}, false, false},
      {{{"semantic", {0}}, {"scip", {{"a", 1}}}}, true, true},
      {{{"semantic", true}, {"scip", true}}, true, true},
  };
  for (const Case& c : cases) {
    // The body is streamed into the failure message so that a failing row names its own input.
    EXPECT_EQ(choice(c.body, "semantic"), c.semantic) << c.body;
    EXPECT_EQ(choice(c.body, "scip"), c.scip) << c.body;
  }
}

// spawn_reply turns the spawner's JSON into a reply. A true alreadyRunning (1 counts) gives 409
// with that member removed and the rest kept. Otherwise the reply is 202 with the payload as it
// came, so alreadyRunning false stays in.
TEST(ActionArgs, TheSpawnerPayloadDecidesTheStatus) {
  struct Case {
    Json payload;
    HandlerResult reply;
  } accepted[] = {
      {{{"alreadyRunning", true}, {"pid", 5}}, {409, {{"pid", 5}}}},
      {{{"alreadyRunning", 1}}, {409, Json::object()}},
      {{{"slug", "a"}, {"alreadyRunning", false}},
       {202, {{"slug", "a"}, {"alreadyRunning", false}}}},
      {{{"slug", "a"}}, {202, {{"slug", "a"}}}},
  };
  for (const Case& c : accepted) EXPECT_EQ(spawn_reply(c.payload), c.reply) << c.payload;

  // An error member becomes a thrown DashboardError with status 400 and the error text as its
  // message. The second payload also says alreadyRunning true and still throws, so the error is
  // looked at first.
  for (const Json& refused :
       {Json{{"error", "bad path"}}, Json{{"alreadyRunning", true}, {"error", "bad path"}}}) {
    // expect_error runs the first lambda and hands the DashboardError it throws to the second
    // lambda for checking.
    testkit::expect_error<DashboardError>([&] { spawn_reply(refused); },
                                          [](const DashboardError& e) {
                                            EXPECT_EQ(e.status(), 400);
                                            EXPECT_STREQ(e.what(), "bad path");
                                          });
  }
}

// Each body lacks a non-empty string path: missing, empty, a number, an array or null. All of them
// get the same 400 before any directory is looked at.
TEST_F(ActionsTest, IndexNeedsATextPathAndStartsOneRunAtATime) {
  for (const Json& body : {Json::object(), Json{{"path", ""}}, Json{{"path", 5}},
                           Json{{"path", Json::array()}}, Json{{"path", nullptr}}}) {
    EXPECT_EQ(post("/api/repos/index", body),
              (HandlerResult{400, {{"error", "body must include a string 'path'"}}}))
        << body;
  }
  // An existing directory passes the argument check but is refused with a 400 whose message
  // contains "is not a git repository".
  fs::create_directories(dir_ / "plain");
  auto [refused, why] = post("/api/repos/index", {{"path", (dir_ / "plain").string()}});
  EXPECT_EQ(refused, 400);
  EXPECT_TRUE(why["error"].get<std::string>().find("is not a git repository") != std::string::npos)
      << why;

  // The fixture's program waits until the fixture ends, so the run started here is still alive
  // when the second request arrives.
  testkit::make_git_repo(dir_ / "api", {{"a.py", "x = 1\n"}});
  auto [status, started] = post("/api/repos/index", {{"path", (dir_ / "api").string()}});
  ASSERT_EQ(status, 202) << started;
  EXPECT_EQ(started["slug"], "api");
  EXPECT_EQ(started["alreadyRunning"], false);

  // While the first run lives, a second request for the same slug starts nothing. It gets 409 with
  // that run's state and pid, and alreadyRunning is stripped out as spawn_reply does.
  auto [again_status, again] = post("/api/repos/index", {{"path", (dir_ / "api").string()}});
  EXPECT_EQ(again_status, 409);
  EXPECT_FALSE(again.contains("alreadyRunning"));
  EXPECT_EQ(again["state"], "starting");
  EXPECT_EQ(again["pid"], started["pid"]);
}

// reindex takes the working tree from the registry, not from the body, and reports it
// canonicalised. A second reindex while the first run waits gets 409.
TEST_F(ActionsTest, ReindexStartsARunOfTheRegisteredPath) {
  testkit::make_git_repo(dir_ / "tree", {{"a.py", "x = 1\n"}});
  register_repo("api", dir_ / "tree");
  auto [status, started] = post("/api/repos/api/reindex", {{"scip", true}});
  ASSERT_EQ(status, 202) << started;
  EXPECT_EQ(started["slug"], "api");
  EXPECT_EQ(started["path"], fs::canonical(dir_ / "tree").string());
  EXPECT_EQ(post("/api/repos/api/reindex", Json::object()).first, 409);
}

// forget checks in this order: an unknown slug gives 404, then confirm must be a string equal to
// the slug byte for byte (other case, a leading space, null and an array are refused), then the
// build lock.
TEST_F(ActionsTest, ForgetNeedsTheExactSlugAndRespectsTheBuildLock) {
  EXPECT_EQ(post("/api/repos/api/forget", {{"confirm", "api"}}),
            (HandlerResult{404, {{"error", "no such repo: api"}}}));
  testkit::make_git_repo(dir_ / "api", {{"a.py", "x = 1\n"}});
  register_repo("api", dir_ / "api");
  for (const Json& body : {Json::object(), Json{{"confirm", "API"}}, Json{{"confirm", " api"}},
                           Json{{"confirm", nullptr}}, Json{{"confirm", Json::array({"api"})}}}) {
    EXPECT_EQ(post("/api/repos/api/forget", body),
              (HandlerResult{400, {{"error", "confirm must be the exact slug 'api'"}}}))
        << body;
  }
  {
    // Holding the slug's build lock in this scope makes forget answer 409. The lock is released at
    // the closing brace, so the later forget succeeds.
    jobs::BuildLock lock = jobs::build_lock("api");
    EXPECT_EQ(post("/api/repos/api/forget", {{"confirm", "api"}}),
              (HandlerResult{409, {{"error", "another index is already running for 'api'"}}}));
  }
  // The repo is still readable after the refused forget, and it gives 404 once the accepted forget
  // has run.
  EXPECT_EQ(get("/api/repos/api").first, 200);
  EXPECT_EQ(post("/api/repos/api/forget", {{"confirm", "api"}}),
            (HandlerResult{200, {{"ok", true}, {"message", "forgot api"}}}));
  EXPECT_EQ(get("/api/repos/api").first, 404);
}

// A NUL would cut the text where it becomes a path or a program's argument
// (".../badname\0/../../../etc" reached the file system as ".../badname"):
// every request holding one is refused before anything runs.
TEST_F(ActionsTest, ANulCharacterIsRefusedWhereverItStands) {
  testkit::make_git_repo(dir_ / "api", {{"a.py", "x = 1\n"}});
  register_repo("api", dir_ / "api");
  // The single zero byte is built with a count, because a string literal would end at it.
  const std::string nul(1, '\0');
  const std::string cut = (dir_ / "api").string() + nul + "/../../../etc";
  const struct {
    std::string method, path, query;
    Json body;
    std::string error;
  } cases[] = {
      {"POST", "/api/repos/index", "", {{"path", cut}}, "body member 'path' holds a NUL character"},
      {"POST", "/api/repos/index", "", {{"path", nul}}, "body member 'path' holds a NUL character"},
      {"POST", "/api/repos/api" + nul + "/reindex", "", Json::object(),
       "the path holds a NUL character"},
      {"POST",
       "/api/repos/api/forget",
       "",
       {{"confirm", "api" + nul}},
       "body member 'confirm' holds a NUL character"},
      {"GET", "/api/repos/api/file", "path=a.py%00/x", Json::object(),
       "query parameter 'path' holds a NUL character"},
      {"GET", "/api/search", "q=x&repo=api%00", Json::object(),
       "query parameter 'repo' holds a NUL character"},
      {"POST",
       "/api/tools/indexRepo/invoke",
       "",
       {{"repo_path", {{"nested", cut}}}},
       "body member 'repo_path' holds a NUL character"},
  };
  // call goes straight to dispatch, so the URL path, the query and the body each meet the NUL
  // check. The query cases spell the byte as %00 and the refusal names the parameter, so the check
  // sees decoded values. The repo_path case shows a NUL nested inside an object is found, and the
  // refusal names the top-level member.
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.method, c.path, c.query, c.body), (HandlerResult{400, {{"error", c.error}}}))
        << c.method << " " << c.path << " " << c.query << " " << c.body;
  }
  // Nothing ran: no index run was started and the repository is still there.
  EXPECT_EQ(post("/api/repos/api/reindex", Json::object()).first, 202);
  EXPECT_EQ(get("/api/repos/api").first, 200);
}

}  // namespace
}  // namespace dravik::dashboard
