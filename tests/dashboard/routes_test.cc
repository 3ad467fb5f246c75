// The route table: which paths and methods reach a handler, and what every
// other request answers.
#include "api_fixture.h"

namespace dravik::dashboard {
namespace {

using RoutesTest = ApiFixture;

TEST_F(RoutesTest, PathsAndMethodsWithoutARegistry) {
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string error;
  };
  // A known path asked with the wrong method answers 405 before any repository is looked up. A
  // path of the right shape whose slug is not registered answers 404 no such repo, and that
  // includes an empty slug and "..". Any other path answers 404 not found, including one that
  // differs only by case or has an extra segment. A trailing slash or a leading double slash still
  // matches. /api/repos/index is a route of its own that takes POST only, so it is never read as a
  // slug.
  const Case cases[] = {
      {"GET", "/api/", 404, "not found: /api/"},
      {"GET", "/api/repos/", 404, "not found: /api/repos/"},
      {"GET", "/api/Overview", 404, "not found: /api/Overview"},
      {"POST", "/api/overview", 405, "method POST not allowed"},
      {"POST", "/api/repos/unknown/log", 405, "method POST not allowed"},
      {"POST", "/api/repos/unknown", 405, "method POST not allowed"},
      {"GET", "/api/repos/x/LOG", 404, "not found: /api/repos/x/LOG"},
      {"GET", "/api/repos/x/log/more", 404, "not found: /api/repos/x/log/more"},
      {"GET", "/api/repos/a/b/c", 404, "not found: /api/repos/a/b/c"},
      {"GET", "/api/tools/x", 404, "not found: /api/tools/x"},
      {"GET", "/api/repos//log", 404, "no such repo: "},
      {"GET", "/api/repos/x", 404, "no such repo: x"},
      {"GET", "//api/repos/x/", 404, "no such repo: x"},
      {"GET", "/api/repos/x/file", 404, "no such repo: x"},
      {"GET", "/api/repos/../log", 404, "no such repo: .."},
      {"GET", "/api/repos/index", 405, "method GET not allowed"},
      {"POST", "/api/repos/index/", 405, "method POST not allowed"},
      {"GET", "/api/repos/x/forget", 405, "method GET not allowed"},
      {"GET", "/api/repos/x/Reindex", 404, "not found: /api/repos/x/Reindex"},
      {"POST", "/api/repos/x/reindex", 404, "no such repo: x"},
      {"POST", "/api/repos/x/forget", 404, "no such repo: x"},
      {"POST", "/api/search", 405, "method POST not allowed"},
  };
  for (const auto& c : cases) {
    auto [status, payload] = call(c.method, c.path);
    EXPECT_EQ(status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(payload, (Json{{"error", c.error}})) << c.method << " " << c.path;
  }
  // No request, not even a lookup of an unknown slug, may create the registry database.
  EXPECT_FALSE(fs::exists(config::registry_db()));
}

TEST_F(RoutesTest, OnlyRegisteredSlugsThatKeepTheSlugRuleAreLookedUp) {
  register_repo("svc", dir_ / "svc");
  // The trailing-slash form of the repository path reaches the handler just as the bare form does.
  EXPECT_EQ(get("/api/repos/svc/").first, 200);
  EXPECT_EQ(get("/api/repos/svc/log").first, 200);
  // Names the slug rule would change never reach the registry or a path.
  for (std::string slug : {"SVC", "sv c", ".svc", "x\\y"}) {
    // SVC differs from the registered svc only by case, yet it is answered as an unknown
    // repository rather than folded onto svc.
    auto [status, payload] = get("/api/repos/" + slug + "/log");
    EXPECT_EQ(status, 404) << slug;
    EXPECT_EQ(payload["error"], "no such repo: " + slug);
  }
}

TEST_F(RoutesTest, AFailingHandlerIs500WithItsMessage) {
  // A registry file that is not an SQLite database makes the handler throw. The route answers 500
  // with the exception's message as the error, and logs one stderr line with the method, path,
  // exception type and message.
  testkit::write_file(config::registry_db(), "this is no database");
  testing::internal::CaptureStderr();
  auto [status, payload] = get("/api/repos/svc");
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 500);
  EXPECT_EQ(payload["error"], "file is not a database");
  EXPECT_EQ(logged, "dashboard: GET /api/repos/svc: DatabaseError: file is not a database\n");
}

}  // namespace
}  // namespace dravik::dashboard
