// The repair step on an index that the real scip-python writes without a
// SymbolInformation for a defined class (a class used above its definition),
// which the real `scip expt-convert` refuses until the index is rewritten.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/unpacker/index_rewrite.h"
#include "scratch.h"

namespace dravik::unpacker {
namespace {

using ::testing::HasSubstr;

process::ProcessResult run_in(const std::filesystem::path& cwd,
                              const std::vector<std::string>& argv) {
  process::RunOptions options;
  options.cwd = cwd;
  options.timeout = std::chrono::minutes(3);
  return process::run(argv, options);
}

TEST(IndexRepairTools, TheConverterAcceptsTheRepairedIndex) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "py/shapes.py",
                      "def make_square():\n"
                      "    return Square(2)\n"
                      "\n"
                      "\n"
                      "class Square:\n"
                      "    def __init__(self, side):\n"
                      "        self.side = side\n");
  const auto index = dir / "index.scip";
  const auto db = dir / "index.db";
  auto indexed = run_in(dir / "py", {"scip-python", "index", "--project-name", "shapes",
                                     "--project-version", "0.1", "--output", index.string()});
  ASSERT_EQ(indexed.exit_code, 0) << indexed.stdout_data << indexed.stderr_data;

  auto refused =
      run_in(dir.path(), {"scip", "expt-convert", "--output", db.string(), index.string()});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_THAT(refused.stderr_data,
              HasSubstr("shapes/Square#\" has definition occurrence, but no SymbolInformation"));

  std::filesystem::remove(db);
  EXPECT_EQ(rewrite_scip_index(index).symbols_added, 1u);
  auto converted =
      run_in(dir.path(), {"scip", "expt-convert", "--output", db.string(), index.string()});
  ASSERT_EQ(converted.exit_code, 0) << converted.stderr_data;
  auto conn = sqlite::Database::open_readonly(db, true);
  auto stmt = conn.prepare(
      "SELECT COUNT(*) FROM defn_enclosing_ranges r JOIN global_symbols s ON s.id = r.symbol_id "
      "WHERE s.symbol LIKE '%shapes/Square#'");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_int64(0), 1) << "the class keeps its enclosing range";
}

}  // namespace
}  // namespace dravik::unpacker
