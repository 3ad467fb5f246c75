// How the SCIP indexers share the machine: node's heap limit and the number
// of scip-python parts, and how a tree splits into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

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

TEST(PythonScipPartCount, OneBelowTheSplitSizeElseOnePerTwoMebibytesCappedByCoresAndMemory) {
  constexpr std::uintmax_t MiB = std::uintmax_t{1} << 20;
  struct Case {
    std::uintmax_t bytes;
    int cores;
    std::uint64_t budget;
    int parts;
  };
  const std::vector<Case> cases = {
      {MiB / 2, 8, 18 * GiB, 1},      // a small repository stays one process
      {2 * MiB - 1, 8, 18 * GiB, 1},  // up to the split size too
      {2 * MiB, 8, 18 * GiB, 1},      // one per 2 MiB from there
      {2 * MiB + 1, 8, 18 * GiB, 2},  // rounded up
      {5 * MiB, 8, 18 * GiB, 3},     {24 * MiB, 16, 18 * GiB, 9},  // memory: 2 GiB each
      {9 * MiB, 2, 18 * GiB, 2},                                   // cores
      {5 * MiB, 8, 3 * GiB, 1},                                    // too little memory for two
      {0, 8, 18 * GiB, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python_scip_part_count(c.bytes, c.cores, c.budget), c.parts)
        << c.bytes << " bytes, " << c.cores << " cores, " << c.budget << " bytes of memory";
  }
}

// Sizes rounded up to four steps per doubling: an edit of a few bytes
// rarely moves a file to another class, and a class is at most a fifth
// above the size.
TEST(PythonSizeClass, FourStepsPerDoubling) {
  const std::vector<std::pair<std::uintmax_t, std::uintmax_t>> cases = {
      {0, 1},       {1, 1},       {1000, 1024}, {1024, 1024},
      {1025, 1218}, {1300, 1448}, {1722, 1722}, {1723, 2048},
  };
  for (const auto& [bytes, size_class] : cases) EXPECT_EQ(python_size_class(bytes), size_class);
  for (std::uintmax_t bytes = 1; bytes < (1 << 20); bytes = bytes * 9 / 8 + 1) {
    const std::uintmax_t size_class = python_size_class(bytes);
    EXPECT_GE(size_class, bytes);
    EXPECT_LE(size_class, bytes * 6 / 5 + 1) << bytes;
    EXPECT_EQ(python_size_class(size_class), size_class) << bytes;
  }
}

using Groups = std::vector<std::vector<std::string>>;
using Sizes = std::map<std::string, std::uintmax_t>;

// `count` files named <folder>/<i>.py (zero-padded, so path order is
// numeric order) of `size` bytes each.
void add_files(Sizes& sizes, const std::string& folder, int count, std::uintmax_t size) {
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.py", i);
    sizes[folder + "/" + name] = size;
  }
}

Groups split(const Sizes& sizes, int parts) {
  std::vector<std::string> files;
  for (const auto& [file, size] : sizes) files.push_back(file);
  return split_into_groups(files, parts, [&](const std::string& file) { return sizes.at(file); });
}

// Bytes (each file one more) of `group`, of all of it or of the files under
// `folder`.
std::uintmax_t bytes_of(const Sizes& sizes, const std::vector<std::string>& group,
                        const std::string& folder = "") {
  std::uintmax_t bytes = 0;
  for (const std::string& file : group) {
    if (file.starts_with(folder)) bytes += sizes.at(file) + 1;
  }
  return bytes;
}

TEST(SplitIntoGroups, EveryGroupGetsItsShareOfEachHeavyFolder) {
  struct Case {
    const char* shape;
    Sizes sizes;
    int parts;
    std::vector<std::string> heavy;  // folders each group must hold a fair share of
  };
  std::vector<Case> cases;
  {
    // The tree that ran one part alone for minutes: a package, its tests,
    // and a second project whose tests come first in path order.
    Sizes sizes;
    add_files(sizes, "core/tests", 110, 12000);
    add_files(sizes, "core/python/core", 6, 30000);
    add_files(sizes, "pkg", 100, 18000);
    add_files(sizes, "pkg/_internal", 50, 15000);
    add_files(sizes, "tests", 110, 14000);
    cases.push_back({"two projects", sizes, 3, {"core/tests/", "pkg/", "tests/"}});
    cases.push_back({"two projects, five parts", sizes, 5, {"core/tests/", "pkg/", "tests/"}});
    // Groups queued for three processes, four each (with more, a group's
    // share of a folder is a unit or two of these files).
    cases.push_back({"two projects, twelve groups", sizes, 12, {"core/tests/", "pkg/", "tests/"}});
  }
  {
    // One folder holds nearly everything, in files of very different sizes.
    Sizes sizes;
    add_files(sizes, "big", 200, 3000);
    for (int i = 0; i < 20; ++i) sizes["big/z" + std::to_string(i) + ".py"] = 60000;
    add_files(sizes, "small", 5, 100);
    cases.push_back({"one folder, mixed sizes", sizes, 4, {"big/"}});
  }
  {
    // A deep folder under many small ones.
    Sizes sizes;
    for (int i = 0; i < 30; ++i) add_files(sizes, "lib" + std::to_string(i), 3, 2000);
    add_files(sizes, "a/b/c/d", 120, 5000);
    cases.push_back({"deep heavy folder", sizes, 3, {"a/b/c/d/"}});
  }
  for (const Case& c : cases) {
    const Groups groups = split(c.sizes, c.parts);
    ASSERT_EQ(groups.size(), static_cast<std::size_t>(c.parts)) << c.shape;
    EXPECT_TRUE(std::is_sorted(
        groups.begin(), groups.end(),
        [&](const auto& a, const auto& b) { return bytes_of(c.sizes, a) > bytes_of(c.sizes, b); }))
        << c.shape << ": the heaviest group first";
    std::vector<std::string> all;
    std::uintmax_t total = 0;
    for (const auto& group : groups) {
      EXPECT_TRUE(std::is_sorted(group.begin(), group.end())) << c.shape;
      all.insert(all.end(), group.begin(), group.end());
      total += bytes_of(c.sizes, group);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), c.sizes.size()) << c.shape << ": every file exactly once";
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end()) << c.shape;
    for (const auto& group : groups) {
      EXPECT_LE(bytes_of(c.sizes, group), total / c.parts * 5 / 4) << c.shape;
      for (const std::string& folder : c.heavy) {
        const std::uintmax_t share = bytes_of(c.sizes, all, folder) / c.parts;
        EXPECT_GE(bytes_of(c.sizes, group, folder), share * 2 / 3) << c.shape << ", " << folder;
        EXPECT_LE(bytes_of(c.sizes, group, folder), share * 3 / 2) << c.shape << ", " << folder;
      }
    }
  }
}

TEST(SplitIntoGroups, SmallFoldersStayWholeAndNoGroupIsEmpty) {
  Sizes sizes;
  add_files(sizes, "big", 64, 1000);
  add_files(sizes, "tiny_a", 3, 10);
  add_files(sizes, "tiny_b", 3, 10);
  const Groups groups = split(sizes, 2);
  for (const char* folder : {"tiny_a/", "tiny_b/"}) {
    EXPECT_EQ(std::count_if(groups.begin(), groups.end(),
                            [&](const auto& group) { return bytes_of(sizes, group, folder) > 0; }),
              1)
        << folder << " is spread over parts";
  }

  // One file larger than a group's share is a group of its own, taken first.
  const Sizes skewed = {{"a.py", 100}, {"b.py", 100000}, {"c.py", 100}};
  EXPECT_EQ(split(skewed, 2), (Groups{{"b.py"}, {"a.py", "c.py"}}));
  EXPECT_EQ(split(skewed, 1), (Groups{{"a.py", "b.py", "c.py"}}));
  EXPECT_EQ(split({{"b/2.py", 5}}, 4), (Groups{{"b/2.py"}}));
  EXPECT_EQ(split({}, 3), Groups{});
}

}  // namespace
}  // namespace dravik::foreman
