// The text leg against the real zoekt programs on PATH: every form of query
// it sends finds the lines that form means.
#include <gtest/gtest.h>

#include <algorithm>

#include "../search/real_zoekt.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/semantic/runtime/legs.h"
#include "free_port.h"
#include "scratch.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;

class TextLegTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new testkit::ScratchDir;
    const fs::path shards = *scratch_ / "data" / ".zoekt";
    testkit::make_git_repo(*scratch_ / "fx",
                           {{"service.py",
                             "class UserService:\n"
                             "    def login(self, name):\n"
                             "        return check_password(name)\n"},
                            {"notes.md", "login goes through the user service\n"}});
    testkit::make_git_repo(*scratch_ / "fx-other",
                           {{"other.py", "def login(user):\n    check_password(user)\n"}});
    search::testing_zoekt::index_as(*scratch_ / "fx", "fx", shards, *scratch_ / "links");
    search::testing_zoekt::index_as(*scratch_ / "fx-other", "fx-other", shards,
                                    *scratch_ / "links");
    server_ =
        new search::ZoektLifecycle(shards, *scratch_ / "data", {.port = testkit::free_port()});
    url_ = server_->ensure_running();
  }
  static void TearDownTestSuite() {
    server_->stop();
    delete server_;
    delete scratch_;
  }

  static inline testkit::ScratchDir* scratch_ = nullptr;
  static inline search::ZoektLifecycle* server_ = nullptr;
  static inline std::string url_;
};

// "path:line" of every hit, sorted (a file-name match has line 0).
std::vector<std::string> places(const std::vector<search::ZoektHit>& hits) {
  std::vector<std::string> found;
  for (const search::ZoektHit& hit : hits) {
    EXPECT_EQ(hit.repo, "fx");
    found.push_back(hit.path + ":" + std::to_string(hit.line_number));
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(TextLegTest, EveryFormOfQueryFindsItsLinesInItsRepositoryOnly) {
  struct Case {
    std::string query;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"login", {"notes.md:1", "service.py:2"}},  // a plain term
      {"sym:login", {"service.py:2"}},            // field terms
      {"f:service.py", {"service.py:0"}},
      {"lang:python", {"service.py:0"}},
      {"\"user service\"", {"notes.md:1"}},     // a phrase
      {"-f:notes.md login", {"service.py:2"}},  // negations
      {"login -goes", {"service.py:2"}},
      {"(login or check_password)", {"notes.md:1", "service.py:2", "service.py:3"}},  // or
      // A question: the lines holding its code terms.
      {"where is check_password called from", {"service.py:3"}},
      {"how is the user logged in", {}},  // no code term, no text hit
      // A rare plain word that the repository declares is a code term.
      {"how does login check the password", {"notes.md:1", "service.py:2"}},
      {"what does `name` hold in login", {"notes.md:1", "service.py:2", "service.py:3"}},
      // The punctuation of a question never reaches zoekt as a regular
      // expression: "+1" alone would be a malformed one.
      {"how does login (with +1 retries) check the password", {"notes.md:1", "service.py:2"}},
  };
  const DeclaredName declared = [](std::string_view word) {
    return word == "login" || word == "check_password" || word == "UserService";
  };
  const RareWords rare = [](const std::vector<std::string>& words, std::size_t) { return words; };
  for (const Case& c : cases) {
    EXPECT_EQ(places(text_leg(url_, "fx", c.query, code_terms(c.query, declared, rare))), c.lines)
        << c.query;
  }
}

}  // namespace
}  // namespace dravik::semantic
