// Slug guards, persisted choices and failure recording.
#include <gtest/gtest.h>

#include "dravik/foreman/choices.h"
#include "dravik/foreman/failure_recording.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/scip/attempt.h"
#include "dravik/foreman/slug_guards.h"
#include "dravik/foreman/steps.h"
#include "expect_error.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

using testkit::ScratchDir;

// Each test gets a registry database in its own scratch folder; add stores an indexed Python row
// under the given slug and path.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : registry_(dir_ / "registry.db") {}
  void add(const std::string& slug, const fs::path& path, registry::UpsertOptions options = {}) {
    registry_.upsert(slug, path.string(), "python", std::nullopt, registry::RunStatus::indexed,
                     options);
  }
  ScratchDir dir_;
  registry::Registry registry_;
};

TEST_F(RegistryTest, OneSlugPerPathAndOnePathPerSlug) {
  fs::create_directories(dir_ / "a/app");
  fs::create_directories(dir_ / "b/app");
  fs::create_directory_symlink(dir_ / "a/app", dir_ / "link");
  // Comparisons use resolved paths, so registering through the symlink below still counts as
  // registering a.
  const fs::path a = resolve_lenient(dir_ / "a/app");
  const fs::path b = resolve_lenient(dir_ / "b/app");

  // With nothing registered, the slug is the directory's last name, "app".
  EXPECT_EQ(resolve_slug_for_path(registry_, a), "app");
  add("app", dir_ / "link");
  EXPECT_NO_THROW(reject_duplicate_slug_for_path(registry_, "app", a));
  EXPECT_NO_THROW(reject_slug_bound_to_another_path(registry_, "app", a));
  // A second slug for the same path is refused, and b's default slug "app" is refused because it
  // is bound to a; both messages are compared in full.
  EXPECT_EQ(testkit::error_message<IndexingError>(
                [&] { reject_duplicate_slug_for_path(registry_, "other", a); }),
            a.string() +
                " is already indexed as 'app'. One slug per repo "
                "— run `dravik forget app` first, or reindex "
                "that slug instead.");
  EXPECT_EQ(testkit::error_message<IndexingError>([&] { resolve_slug_for_path(registry_, b); }),
            "slug 'app' is already bound to " + a.string() + ", not " + b.string() +
                ". Index this repo under a different name with `dravik index " + b.string() +
                " --slug <name>`, or run `dravik forget app` first.");
  add("custom", dir_ / "b/app");
  // A path's registered slug takes precedence over the name derived from its folder.
  EXPECT_EQ(resolve_slug_for_path(registry_, dir_ / "b/app"), "custom");

  fs::remove(dir_ / "link");  // the registered directory moved away
  // Once the stored link no longer resolves to a, binding "app" to b is no longer refused.
  EXPECT_NO_THROW(reject_slug_bound_to_another_path(registry_, "app", b));
}

TEST_F(RegistryTest, ExplicitChoicesWinAndOmittedOnesPersist) {
  // With no stored row, each choice takes its default: no language or scheme, an empty include
  // list, and both SCIP and semantic indexing on.
  EXPECT_EQ(resolve_language(registry_.get("s"), std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_scheme(registry_.get("s"), std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_semantic_include(registry_.get("s"), std::nullopt), std::vector<std::string>{});
  EXPECT_TRUE(resolve_scip_enabled(registry_.get("s"), std::nullopt));
  EXPECT_TRUE(resolve_semantic_enabled(registry_.get("s"), std::nullopt));

  registry::UpsertOptions options;
  options.language_override = "java";
  options.scheme_override = "App";
  options.semantic_include = {"gen/"};
  options.scip_enabled = false;
  options.semantic_enabled = false;
  add("s", dir_.path(), options);
  EXPECT_EQ(resolve_language(registry_.get("s"), std::nullopt), "java");
  // An explicit argument overrides the stored value; an explicit empty include list likewise
  // replaces the stored one, whereas nullopt keeps it.
  EXPECT_EQ(resolve_language(registry_.get("s"), "python"), "python");
  EXPECT_EQ(resolve_scheme(registry_.get("s"), std::nullopt), "App");
  EXPECT_EQ(resolve_semantic_include(registry_.get("s"), std::nullopt),
            std::vector<std::string>{"gen/"});
  EXPECT_EQ(resolve_semantic_include(registry_.get("s"), std::vector<std::string>{}),
            std::vector<std::string>{});
  EXPECT_FALSE(resolve_scip_enabled(registry_.get("s"), std::nullopt));
  EXPECT_TRUE(resolve_scip_enabled(registry_.get("s"), true));
  EXPECT_FALSE(resolve_semantic_enabled(registry_.get("s"), std::nullopt));
  EXPECT_TRUE(resolve_semantic_enabled(registry_.get("s"), true));
}

TEST_F(RegistryTest, FailureRecordingNeverThrows) {
  ::testing::internal::CaptureStderr();
  // A working registry records the failure quietly: status "failed" and the short reason, with
  // nothing written to stderr.
  record_failure_best_effort(registry_, "s", dir_.path(), "python", "boom", "boom\ntrace");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  auto row = registry_.get("s");
  EXPECT_EQ(row->status, "failed");
  EXPECT_EQ(row->status_reason, "boom");

  // Closing the registry makes the second recording fail; it must warn on stderr and return rather
  // than throw.
  registry_.close();
  ::testing::internal::CaptureStderr();
  record_failure_best_effort(registry_, "s", dir_.path(), "python", "boom", "boom");
  std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(warning.rfind("warning: recording the failed run for s also failed — ", 0), 0u);
  EXPECT_NE(warning.find("; the original failure (boom) is still raised and reported, but the "
                         "registry row was not updated.\n"),
            std::string::npos);
}

TEST(FailureReason, FirstNonBlankLineOrKind) {
  // The reason is the first line that is not empty, kept with its leading spaces; with no such
  // line, it is the error's kind name.
  EXPECT_EQ(failure_reason(IndexingError("\n  two\nthree")), "  two");
  EXPECT_EQ(failure_reason(UnsupportedLanguageError("")), "UnsupportedLanguageError");
  // A failed step's message opens with its command line; the reason is the
  // program's own word.
  EXPECT_EQ(failure_reason(StepFailedError("zoekt-git-index failed (zoekt-git-index -index "
                                           "/d/.zoekt /r):\n\nerror: bad object HEAD\n",
                                           "zoekt-git-index failed: error: bad object HEAD", "",
                                           "error: bad object HEAD\n")),
            "zoekt-git-index failed: error: bad object HEAD");
}

}  // namespace
}  // namespace dravik::foreman
