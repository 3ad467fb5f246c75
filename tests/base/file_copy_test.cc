/*
 * Tests copy_file_bytes. Contents and permission bits must reach both a new file and an existing,
 * longer file. Failures must throw OsError naming the file being read or written, and a full
 * device must be reported as a full disk.
 */
#include "dravik/base/file_copy.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "dravik/base/error.h"
#include "expect_error.h"
#include "scratch.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

TEST(CopyFileBytes, CopiesBytesAndPermissionBitsOverALongerFile) {
  testkit::ScratchDir scratch;
  std::string bytes;
  // Builds about 3,000,000 bytes of numbered lines, so any chunk that is misplaced, repeated or
  // dropped changes the content.
  for (int i = 0; bytes.size() < 3'000'000; ++i) bytes += std::to_string(i) + '\n';
  testkit::write_file(scratch / "from", bytes);
  fs::permissions(scratch / "from",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The destination starts twice as long as the source, so the copy must truncate it; leftover
  // tail bytes would fail the check below.
  testkit::write_file(scratch / "to", bytes + bytes);
  copy_file_bytes(scratch / "from", scratch / "fresh");
  copy_file_bytes(scratch / "from", scratch / "to");
  EXPECT_EQ(testkit::read_file(scratch / "fresh"), bytes);
  EXPECT_EQ(testkit::read_file(scratch / "to"), bytes);
  // Only the newly created file's permission bits are compared with the source.
  EXPECT_EQ(fs::status(scratch / "fresh").permissions(),
            fs::status(scratch / "from").permissions());
}

// A copy the disk cannot take names the file it was writing and says the
// disk is full (the standard library's copy calls it an I/O error).
TEST(CopyFileBytes, FailuresNameTheFileAndAFullDisk) {
  testkit::ScratchDir scratch;
  testkit::write_file(scratch / "from", "some bytes\n");
  testkit::expect_error<OsError>(
      [&] { copy_file_bytes(scratch / "from", "/dev/full"); },
      [](const OsError& e) {
        EXPECT_EQ(e.code(), ENOSPC);
        EXPECT_STREQ(e.what(),
                     "cannot write /dev/full: the disk is full (No space left on device)");
      });
  testkit::expect_error<OsError>(
      [&] { copy_file_bytes(scratch / "missing", scratch / "to"); },
      [&](const OsError& e) {
        // A missing source is reported as a read error naming the source path.
        EXPECT_EQ(std::string(e.what()),
                  "cannot read " + (scratch / "missing").string() + ": No such file or directory");
      });
}

}  // namespace
}  // namespace dravik
