/*
 * Tests replace_file. It must replace a file's bytes whole, with either the given or the default
 * permissions, and leave no extra directory entry. A failed rename must name the target and leave
 * no temporary file behind.
 */
#include "dravik/base/file_replace.h"

#include <gtest/gtest.h>

#include <iterator>

#include "dravik/base/error.h"
#include "expect_error.h"
#include "scratch.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

std::ptrdiff_t entries(const fs::path& dir) {
  // Counts a directory's entries; the tests use this to spot temporary files left behind.
  return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

TEST(ReplaceFile, ReplacesTheBytesWholeWithTheGivenPermissions) {
  testkit::ScratchDir scratch;
  testkit::write_file(scratch / "record", "an older and longer record\n");
  // The new bytes are shorter than the old ones, so any leftover old bytes would show in the check
  // below.
  replace_file(scratch / "record", "new\n", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testkit::read_file(scratch / "record"), "new\n");
  EXPECT_EQ(fs::status(scratch / "record").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  replace_file(scratch / "fresh", "");
  // Without a permissions argument, the file must get exactly 0644.
  EXPECT_EQ(fs::status(scratch / "fresh").permissions(), fs::perms(0644));
  // Only "record" and "fresh" may remain; a leftover temporary file would make three.
  EXPECT_EQ(entries(scratch / ""), 2);
}

// A rename that fails (here onto a folder that is not empty) names the
// files and leaves no temporary file behind.
TEST(ReplaceFile, AFailedRenameLeavesNothingBeside) {
  testkit::ScratchDir scratch;
  // Writing "taken/inside" makes "taken" a directory that is not empty, so renaming a file onto it
  // fails.
  testkit::write_file(scratch / "taken/inside", "x");
  testkit::expect_error<OsError>(
      [&] { replace_file(scratch / "taken", "bytes"); },
      [&](const OsError& e) {
        EXPECT_NE(std::string(e.what()).find("to " + (scratch / "taken").string()),
                  std::string::npos)
            << e.what();
      });
  // Only "taken" remains, so the temporary file was removed after the failed rename.
  EXPECT_EQ(entries(scratch / ""), 1);
  // A missing parent directory must also end in OsError.
  EXPECT_THROW(replace_file(scratch / "missing/record", "bytes"), OsError);
}

}  // namespace
}  // namespace dravik
