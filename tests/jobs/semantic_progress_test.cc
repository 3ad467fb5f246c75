/*
 * Covers a slug's embedding progress record and its failure note. A progress record counts only
 * while an embedding lock is held and the record's pid matches the lock holder's; holding only the
 * build lock is not enough. The reader subtracts the time since the record was written from its
 * estimate, clamps at zero, and never adds time when the clock reads earlier. A failure reason is
 * kept until cleared, and time_left_text rounds seconds up into s, min, or h and min.
 */
#include "dravik/jobs/semantic_progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "dravik/jobs/build_lock.h"
#include "scratch.h"

namespace dravik::jobs {
namespace {

TEST(SemanticProgressTest, ARecordCountsOnlyWhileItsWriterHoldsTheEmbeddingLock) {
  testkit::ScratchDir dir;
  const config::Root root = dir.path();
  const Timestamp written = clock::now();
  const SemanticProgress record{"abc", ::getpid(), 3, 9, 1.5, 4.0, written};
  write_semantic_progress("shop", root, record);
  // The record is written but no lock is held, so the reader treats it as not running.
  EXPECT_EQ(running_semantic_progress("shop", root), std::nullopt) << "no lock held";
  {
    // The build lock is the next run's, which publishes while this one embeds.
    BuildLock build = build_lock("shop", root);
    // Only the build lock is held, so the record still does not count.
    EXPECT_EQ(running_semantic_progress("shop", root), std::nullopt);
  }
  {
    BuildLock lock = embed_lock("shop", root);
    // Read at its own write time under the embedding lock, the record comes back unchanged.
    EXPECT_EQ(running_semantic_progress("shop", root, written), record);
    SemanticProgress other = record;
    other.pid = ::getpid() + 1;  // a killed run's record
    write_semantic_progress("shop", root, other);
    // A pid other than the lock holder's marks the record as left by another run.
    EXPECT_EQ(running_semantic_progress("shop", root), std::nullopt);
    write_semantic_progress("shop", root, record);
    // Clearing removes the record even while the lock is still held.
    clear_semantic_progress("shop", root);
    EXPECT_EQ(running_semantic_progress("shop", root), std::nullopt);
  }
}

// The writer writes after each slice, not while it writes the table or
// prepares for a newer snapshot: a reader counts the time left down from
// when the record was written.
TEST(SemanticProgressTest, TheTimeLeftCountsDownFromTheRecordsTime) {
  testkit::ScratchDir dir;
  const config::Root root = dir.path();
  const Timestamp written = clock::from_epoch_seconds(1000);
  SemanticProgress record{"abc", ::getpid(), 3, 9, 1.5, 4.0, written};
  BuildLock lock = embed_lock("shop", root);
  write_semantic_progress("shop", root, record);
  // Pairs of now and expected time left: 4.0 at the write time; still 4.0 one second earlier, not
  // more; 1.0 three seconds later; and 4.0 minus 10 clamped to 0.0.
  const std::pair<double, double> cases[] = {{1000, 4.0}, {999, 4.0}, {1003, 1.0}, {1010, 0.0}};
  for (const auto& [now, left] : cases) {
    const auto read = running_semantic_progress("shop", root, clock::from_epoch_seconds(now));
    ASSERT_TRUE(read) << now;
    EXPECT_DOUBLE_EQ(*read->seconds_left, left) << now;
    // The stored write time is returned as it is, not replaced by now.
    EXPECT_EQ(read->written_at, written);
  }
  record.seconds_left.reset();
  write_semantic_progress("shop", root, record);
  // Without an estimate there is nothing to subtract, so the read equals the record.
  EXPECT_EQ(running_semantic_progress("shop", root, clock::from_epoch_seconds(1003)), record)
      << "nothing to count down before an estimate";
}

TEST(SemanticProgressTest, AFailureIsToldUntilCleared) {
  testkit::ScratchDir dir;
  const config::Root root = dir.path();
  // Reads as none before any failure has been recorded.
  EXPECT_EQ(last_semantic_failure("shop", root), std::nullopt);
  record_semantic_failure("shop", root, "cannot download BAAI/bge-m3");
  ASSERT_TRUE(last_semantic_failure("shop", root));
  EXPECT_EQ(last_semantic_failure("shop", root)->reason, "cannot download BAAI/bge-m3");
  clear_semantic_failure("shop", root);
  EXPECT_EQ(last_semantic_failure("shop", root), std::nullopt);
}

TEST(SemanticProgressTest, TimeLeftReads) {
  // Seconds round up: 0.2 gives 1 s, 61 gives 2 min, 3599 gives 60 min, and 3725 (62.08 min) gives
  // 1 h 3 min, while 59 stays in seconds.
  const std::pair<double, const char*> cases[] = {{0.2, "about 1 s left"},
                                                  {59.0, "about 59 s left"},
                                                  {61.0, "about 2 min left"},
                                                  {3599.0, "about 60 min left"},
                                                  {3725.0, "about 1 h 3 min left"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

}  // namespace
}  // namespace dravik::jobs
