#include "dravik/jobs/semantic_progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "dravik/jobs/build_lock.h"
#include "scratch.h"

namespace dravik::jobs {
namespace {

TEST(SemanticProgressTest, ARecordCountsOnlyWhileItsWriterHoldsTheBuildLock) {
  testkit::ScratchDir dir;
  const config::Root root = dir.path();
  const SemanticProgress record{"abc", ::getpid(), 3, 9, 1.5, 4.0};
  write_semantic_progress("shop", root, record);
  EXPECT_EQ(running_semantic_progress("shop", root), std::nullopt) << "no lock held";
  {
    BuildLock lock = build_lock("shop", root);
    EXPECT_EQ(running_semantic_progress("shop", root), record);
    SemanticProgress other = record;
    other.pid = ::getpid() + 1;  // a killed run's record
    write_semantic_progress("shop", root, other);
    EXPECT_EQ(running_semantic_progress("shop", root), std::nullopt);
    write_semantic_progress("shop", root, record);
    clear_semantic_progress("shop", root);
    EXPECT_EQ(running_semantic_progress("shop", root), std::nullopt);
  }
}

TEST(SemanticProgressTest, TimeLeftReads) {
  const std::pair<double, const char*> cases[] = {{0.2, "about 1 s left"},
                                                  {59.0, "about 59 s left"},
                                                  {61.0, "about 2 min left"},
                                                  {3599.0, "about 60 min left"},
                                                  {3725.0, "about 1 h 3 min left"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

}  // namespace
}  // namespace dravik::jobs
