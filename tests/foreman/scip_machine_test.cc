// How the SCIP indexers share the machine: node's heap limit and the number
// of scip-python parts, and how a tree splits into them.
#include <gtest/gtest.h>

#include "dravik/foreman/scip/machine.h"
#include "dravik/foreman/scip/python_parts.h"

namespace dravik::foreman {
namespace {

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

TEST(IndexerNodeOptions, AShareOfThreeQuartersOfMemoryUnlessTheUserSetALimit) {
  struct Case {
    std::optional<std::string> user;
    std::uint64_t memory;
    int processes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // 24 GiB: 18 GiB for the indexers, four fifths of it as heap.
      {std::nullopt, 24 * GiB, 1, "--max-old-space-size=14745"},
      {std::nullopt, 24 * GiB, 4, "--max-old-space-size=3686"},
      {"--enable-source-maps", 24 * GiB, 1, "--enable-source-maps --max-old-space-size=14745"},
      {"--max-old-space-size=2048", 24 * GiB, 4, "--max-old-space-size=2048"},
      {"--max_old_space_size=2048", 24 * GiB, 1, "--max_old_space_size=2048"},
      {"--trace-gc", 0, 1, "--trace-gc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indexer_node_options(c.user, c.memory, c.processes), c.expected)
        << c.user.value_or("(unset)") << " " << c.memory << " " << c.processes;
  }
}

TEST(PythonScipPartCount, OnePerFilesCappedByCoresAndMemory) {
  struct Case {
    std::size_t files;
    int cores;
    std::uint64_t budget;
    int parts;
  };
  const std::vector<Case> cases = {
      {40, 8, 18 * GiB, 1},    // a small repository stays one process
      {324, 8, 18 * GiB, 3},   // one per 150 files
      {1543, 8, 18 * GiB, 4},  // memory: 4 GiB each
      {1543, 2, 18 * GiB, 2},  // cores
      {1543, 8, 3 * GiB, 1},   // too little memory for two
      {0, 8, 18 * GiB, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python_scip_part_count(c.files, c.cores, c.budget), c.parts)
        << c.files << " files, " << c.cores << " cores, " << c.budget << " bytes";
  }
}

TEST(SplitIntoGroups, RunsOfAboutEqualSizeInOrderNoneEmpty) {
  const std::map<std::string, std::uintmax_t> sizes = {
      {"a/1.py", 100}, {"a/2.py", 100}, {"b/1.py", 100}, {"b/2.py", 400}, {"c.py", 0}};
  std::vector<std::string> files;
  for (const auto& [file, size] : sizes) files.push_back(file);
  auto size_of = [&](const std::string& file) { return sizes.at(file); };
  using Groups = std::vector<std::vector<std::string>>;
  EXPECT_EQ(split_into_groups(files, 2, size_of),
            (Groups{{"a/1.py", "a/2.py", "b/1.py"}, {"b/2.py", "c.py"}}));
  EXPECT_EQ(split_into_groups(files, 1, size_of), (Groups{files}));
  EXPECT_EQ(split_into_groups({"b/2.py"}, 4, size_of), (Groups{{"b/2.py"}}));
  EXPECT_EQ(split_into_groups({}, 3, size_of), Groups{});
}

}  // namespace
}  // namespace dravik::foreman
